/*
 * Tests how extractOfferFields and cleanTitle turn an offer.get reply into OfferFields. The reply
 * helper wraps the given elements in the rsp/Responses/…/toReturn envelope and loads them the way
 * the workers do. Each test then extracts fields for one output kind, optionally with a price
 * rule, and compares them with expected GBK texts. In those texts every quote is doubled. The
 * shared kFullOffer reply drives the BusinessAssistant, TaobaoAssistant and price-rule tests.
 * Other tests build small replies to pin down defaults, quote doubling, where SKU lists end, and
 * the Taobao SKU property text.
 */
#include "copyrun/offer_fields.h"

#include "text/codepage.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>

namespace caixing::copyrun {
namespace {

using text::gbk;

const std::string kPrefix = "rsp/Responses/Response/Result/result/toReturn/";

// A reply of offer.get around the given elements, loaded as the workers load it.
xml::XmlDocument reply(const std::string& inner) {
    xml::XmlDocument doc;
    doc.load(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<rsp><Responses><Response><Result>"
        "<result><toReturn>" +
            inner + "</toReturn></result></Result></Response></Responses></rsp>",
        true, true);
    return doc;
}

// Holds edge cases the expectations rely on: a price range "abc" with no leading number, a child
// SKU with no price, retailPrice or canBookCount, and a top-level SKU that carries its own specId
// and price.
const std::string kFullOffer =
    "<subject>新款&amp;热卖*连衣裙 \"韩版\"</subject>"
    "<amount>500</amount><productUnitWeight>0.3</productUnitWeight>"
    "<details>&lt;p&gt;desc&lt;/p&gt;</details>"
    "<imageList><originalImageURI>http://img/a.jpg</originalImageURI></imageList>"
    "<productFeatureList><fid>287</fid><value>棉</value></productFeatureList>"
    "<productFeatureList><fid>346</fid><value>\"加厚\"</value></productFeatureList>"
    "<priceRanges><range>1-9</range><price>12.50</price></priceRanges>"
    "<priceRanges><range>≥10</range><price>11.00</price></priceRanges>"
    "<priceRanges><range>abc</range><price>9</price></priceRanges>"
    "<unit>件</unit><retailPrice><amount>15.00</amount></retailPrice>"
    "<skuArray><fid>3216</fid><value>红色</value>"
    "<children><fid>450</fid><value>S</value><specId>s1</specId><price>10.0</price>"
    "<retailPrice>12.0</retailPrice><canBookCount>5</canBookCount><saleCount>1</saleCount>"
    "</children>"
    "<children><fid>450</fid><value>M</value><specId>s2</specId><saleCount>0</saleCount>"
    "</children></skuArray>"
    "<skuArray><fid>3216</fid><value>蓝色</value><specId>s3</specId><price>9.5</price>"
    "<canBookCount>7</canBookCount><saleCount>2</saleCount></skuArray>"
    "<skuPics><3216><红色>http://img/1.jpg</红色></3216><3216><蓝色>http://img/2.jpg</蓝色></3216>"
    "</skuPics>"
    "<amountOnSale>480</amountOnSale><postCategryId>1031910</postCategryId>"
    "<sendGoodsId>77</sendGoodsId><freightTemplateId>88</freightTemplateId>"
    "<termOfferProcess>90</termOfferProcess><isSkuTradeSupported>true</isSkuTradeSupported>";

// Per these cases, "&amp;", "*", "|", "?", "<" and ">" each become a space and "&apos;" becomes an
// apostrophe. Other entities and double quotes pass through unchanged.
TEST(OfferFields, TitleCleaning) {
    struct Case {
        std::string subject, want;
    } cases[] = {
        {"a&amp;b*c", "a b c"},     {"it&apos;s", "it's"},
        {"&lt;x&gt;", "&lt;x&gt;"},  // not decoded
        {"a&amp;amp;b", "a b"},      // "&amp;" first, then the "amp;" left over
        {"x|y?z<w>", "x y z w "},   {"12\" pizza", "12\" pizza"},  // quotes stay as extracted
    };
    for (const auto& c : cases) EXPECT_EQ(cleanTitle(c.subject), c.want) << c.subject;
}

TEST(OfferFields, BusinessAssistant) {
    xml::XmlDocument doc = reply(kFullOffer);
    const std::string before = doc.toBytes();
    const OfferFields f = extractOfferFields(doc, OutputKind::BusinessAssistant);

    EXPECT_EQ(f.title, gbk("新款 热卖 连衣裙 \"韩版\""));
    EXPECT_EQ(f.amount, "500");
    EXPECT_EQ(f.productUnitWeight, "0.3");
    // Each range is written as "start,,price;". The start is the range's leading number: "1-9"
    // gives 1, "≥10" gives 10, and "abc" gives nothing. Every entry, the last included, ends with
    // ";".
    EXPECT_EQ(f.priceRangeText, "1,,12.50;10,,11.00;,,9;");
    // A quote inside a feature value is doubled like the fixed pieces' quotes.
    EXPECT_EQ(f.featureText, gbk(R"({""287"":""棉"",""346"":""""加厚"""",)"
                                 R"(""4341"":""1,,12.50;10,,11.00;,,9;"",""1459"":""件"",)"
                                 R"(""8021"":""15.00""})"));
    // Each children entry becomes one item whose specAttributes start with the parent's fid and
    // value. Missing prices are written as 0.0000. A missing canBookCount leaves amountOnSale
    // empty after its colon. The list keeps a comma before "]".
    EXPECT_EQ(f.skuText,
              gbk(R"([{""specAttributes"":{""3216"":""红色"",""450"":""S""},""specId"":""s1"",)"
                  R"(""price"":10.0,""retailPrice"":12.0,""amountOnSale"":5,""saleCount"":1},)"
                  R"({""specAttributes"":{""3216"":""红色"",""450"":""M""},""specId"":""s2"",)"
                  R"(""price"":0.0000,""retailPrice"":0.0000,""amountOnSale"":,""saleCount"":0},)"
                  R"({""specAttributes"":{""3216"":""蓝色""},""specId"":""s3"",)"
                  R"(""price"":9.5,""retailPrice"":0.0000,""amountOnSale"":7,""saleCount"":2},])"));
    // Under each 3216 element, the child's tag name becomes the key and its text becomes the
    // picture link.
    EXPECT_EQ(f.skuPictureText, gbk(R"({""3216"":[{""红色"":""http://img/1.jpg""},)"
                                    R"({""蓝色"":""http://img/2.jpg""},]})"));
    EXPECT_EQ(f.amountOnSale, "480");
    EXPECT_EQ(f.postCategryId, "1031910");
    EXPECT_EQ(f.sendGoodsId, "77");
    EXPECT_EQ(f.freightTemplateId, "88");
    EXPECT_EQ(f.termOfferProcess, "90");
    // Only the exact text "true" yields "1"; the test further down checks other spellings.
    EXPECT_EQ(f.skuTradeSupported, "1");
    // skuPropsText and retailPrice stay empty for BusinessAssistant, since only the Taobao layout
    // fills them.
    EXPECT_EQ(f.skuPropsText, "");
    EXPECT_EQ(f.retailPrice, "");

    // Reading leaves the reply as it was, so the picture and description steps
    // may come in any order.
    EXPECT_EQ(doc.toBytes(), before);
}

TEST(OfferFields, TaobaoAssistant) {
    xml::XmlDocument doc = reply(kFullOffer);
    const OfferFields f = extractOfferFields(doc, OutputKind::TaobaoAssistant);
    EXPECT_EQ(f.title, gbk("新款 热卖 连衣裙 \"韩版\""));
    EXPECT_EQ(f.retailPrice, "15.00");
    // With no item_get_response element there are no SKUs, so only the closing ";" that ends the
    // list remains.
    EXPECT_EQ(f.skuPropsText, ";");  // offer.get replies have no item_get_response
    for (const std::string& empty :
         {f.postCategryId, f.freightTemplateId, f.termOfferProcess, f.featureText, f.skuText,
          f.skuPictureText, f.priceRangeText, f.skuTradeSupported, f.amountOnSale, f.sendGoodsId})
        EXPECT_EQ(empty, "");
}

// An empty input, non-XML text and an error reply all lead to the same default texts.
TEST(OfferFields, EmptyReplyGivesDefaultTexts) {
    for (const char* bytes : {"", "<html>not a reply",
                              "<?xml version=\"1.0\"?><rsp><error_code>"
                              "1</error_code></rsp>"}) {
        xml::XmlDocument doc;
        doc.load(bytes, true, true);
        const OfferFields f = extractOfferFields(doc, OutputKind::BusinessAssistant);
        EXPECT_EQ(f.title, "");
        // Even with nothing to read, the feature text keeps the 4341, 1459 and 8021 keys, each
        // with an empty value.
        EXPECT_EQ(f.featureText, R"({""4341"":"""",""1459"":"""",""8021"":""""})");
        EXPECT_EQ(f.skuText, "[]");
        EXPECT_EQ(f.skuPictureText, R"({""3216"":[]})");
        EXPECT_EQ(f.priceRangeText, "");
        EXPECT_EQ(f.skuTradeSupported, "0");
    }
}

// Any value other than lower-case "true" counts as not supported, including "1" and an empty
// element.
TEST(OfferFields, SkuTradeSupportedNeedsLowerCaseTrue) {
    for (const char* value : {"True", "TRUE", "1", ""}) {
        xml::XmlDocument doc =
            reply(std::string("<isSkuTradeSupported>") + value + "</isSkuTradeSupported>");
        EXPECT_EQ(extractOfferFields(doc, OutputKind::BusinessAssistant).skuTradeSupported, "0")
            << value;
    }
}

TEST(OfferFields, QuotesInSkuValuesAreDoubled) {
    xml::XmlDocument doc = reply(
        "<skuArray><fid>1</fid><value>\"A\"</value><specId>x\"y\"</specId>"
        "<saleCount>3</saleCount></skuArray>"
        "<skuPics><3216><c>\"p\"</c></3216></skuPics>");
    const OfferFields f = extractOfferFields(doc, OutputKind::BusinessAssistant);
    // Worked example: the value "A" has its quotes doubled to ""A"", then gets wrapped in the
    // fixed doubled quotes, giving """"A"""". The specId x"y" is treated the same way.
    EXPECT_EQ(f.skuText, R"([{""specAttributes"":{""1"":""""A""""},""specId"":""x""y"""",)"
                         R"(""price"":0.0000,""retailPrice"":0.0000,""amountOnSale"":,)"
                         R"(""saleCount"":3},])");
    // Picture values get the same quote doubling as SKU values.
    EXPECT_EQ(f.skuPictureText, R"({""3216"":[{""c"":""""p""""},]})");
}

// Where the SKU entries end: the children entries at the first "children" without
// children, the element's own entries at the first empty "saleCount" (each entry
// reads its own "saleCount"), the whole list at the first "skuArray" without
// children.
TEST(OfferFields, SkuEntriesEndAtTheFirstEmptyElement) {
    xml::XmlDocument doc = reply(
        "<skuArray><fid>1</fid><value>a</value>"
        "<children><fid>2</fid><value>b</value><saleCount>5</saleCount></children>"
        "<children/>"
        "<children><fid>9</fid><value>z</value><saleCount>9</saleCount></children>"
        "<saleCount>1</saleCount><saleCount>2</saleCount><saleCount></saleCount><saleCount>4</saleCount>"
        "</skuArray>"
        "<skuArray/>"
        "<skuArray><fid>3</fid><value>c</value><saleCount>7</saleCount></skuArray>");
    const std::string rest = R"(""specId"":"""",""price"":0.0000,""retailPrice"":0.0000,""amountOnSale"":,)";
    // Trace for this reply. Child b gives the entry 1:a,2:b with saleCount 5. The empty children
    // element then stops child reading, so z is dropped. The parent's own saleCounts 1 and 2 give
    // two more entries, and the empty one stops there, so 4 is dropped. Finally <skuArray/> ends
    // the list, so c never appears. The result is three entries.
    EXPECT_EQ(extractOfferFields(doc, OutputKind::BusinessAssistant).skuText,
              R"([{""specAttributes"":{""1"":""a"",""2"":""b""},)" + rest + R"(""saleCount"":5},)" +
                  R"({""specAttributes"":{""1"":""a""},)" + rest + R"(""saleCount"":1},)" +
                  R"({""specAttributes"":{""1"":""a""},)" + rest + R"(""saleCount"":2},])");
}

TEST(OfferFields, TaobaoSkuPropsInDocumentOrder) {
    xml::XmlDocument doc;
    doc.load(
        "<item_get_response><item><skus>"
        "<sku><price> 1</price><quantity>2</quantity><outer_id>o</outer_id>"
        "<properties>p 1</properties></sku>"
        "<sku><price> 3</price><quantity>4</quantity><outer_id></outer_id>"
        "<properties>r</properties></sku>"
        "</skus></item></item_get_response>",
        true, true);
    // Each sku is written as price:quantity:outer_id:properties; in document order. The leading
    // space of " 1" is trimmed, while the space inside "p 1" is kept. An empty outer_id leaves two
    // colons side by side. An extra ";" closes the whole list.
    EXPECT_EQ(extractOfferFields(doc, OutputKind::TaobaoAssistant).skuPropsText,
              "1:2:o:p 1;3:4::r;;");
}

// A price rule reaches every price of both layouts and nothing else; missing SKU
// prices stay "0.0000".
TEST(OfferFields, EveryPriceFollowsThePriceRule) {
    // Judging by the expectations below, this rule doubles every price and writes it with two
    // decimals: 12.50 becomes 25.00 and 9 becomes 18.00.
    const PriceRule twice{true, *parseDecimal("2"), Decimal{0}, PriceRounding::Cent, Decimal{0}};
    xml::XmlDocument doc = reply(kFullOffer);
    const OfferFields b = extractOfferFields(doc, OutputKind::BusinessAssistant, twice);
    // The range starts 1 and 10 are quantities, so they are not scaled. Only the prices after ",,"
    // change.
    EXPECT_EQ(b.priceRangeText, "1,,25.00;10,,22.00;,,18.00;");
    EXPECT_EQ(b.featureText, gbk(R"({""287"":""棉"",""346"":""""加厚"""",)"
                                 R"(""4341"":""1,,25.00;10,,22.00;,,18.00;"",""1459"":""件"",)"
                                 R"(""8021"":""30.00""})"));
    EXPECT_EQ(b.skuText,
              gbk(R"([{""specAttributes"":{""3216"":""红色"",""450"":""S""},""specId"":""s1"",)"
                  R"(""price"":20.00,""retailPrice"":24.00,""amountOnSale"":5,""saleCount"":1},)"
                  R"({""specAttributes"":{""3216"":""红色"",""450"":""M""},""specId"":""s2"",)"
                  R"(""price"":0.0000,""retailPrice"":0.0000,""amountOnSale"":,""saleCount"":0},)"
                  R"({""specAttributes"":{""3216"":""蓝色""},""specId"":""s3"",)"
                  R"(""price"":19.00,""retailPrice"":0.0000,""amountOnSale"":7,""saleCount"":2},])"));
    // amount, like canBookCount and saleCount in the SKU text, is a count, so the price rule
    // leaves it at 500.
    EXPECT_EQ(b.amount, "500");

    xml::XmlDocument taobao = reply(kFullOffer);
    // In the Taobao layout the rule reaches the retail price too: 15.00 becomes 30.00.
    EXPECT_EQ(extractOfferFields(taobao, OutputKind::TaobaoAssistant, twice).retailPrice, "30.00");
    xml::XmlDocument skus;
    skus.load("<item_get_response><item><skus><sku><price> 1</price><quantity>2</quantity>"
              "<outer_id>o</outer_id><properties>p</properties></sku></skus></item></item_get_response>",
              true, true);
    // Only the first field of a sku is a price: " 1" becomes "2.00", while the quantity 2 stays as
    // it is.
    EXPECT_EQ(extractOfferFields(skus, OutputKind::TaobaoAssistant, twice).skuPropsText, "2.00:2:o:p;;");
}

}  // namespace
}  // namespace caixing::copyrun
