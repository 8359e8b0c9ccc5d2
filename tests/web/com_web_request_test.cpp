/*
 * Drives comWebRequest against a raw loopback server that records each request's bytes and answers
 * with fixed text. The tests then read what the call wrote back into the ComWebRequest it was
 * given: method, referrer, received cookies and error. They check the wire order of headers and
 * how cookies are gathered from Set-Cookie lines. They also check that a refused connection, a
 * silent server, a truncated body and a reply past the deadline each return empty bytes.
 */
#include "web/com_web_request.h"

#include <gtest/gtest.h>

#include "test_servers.h"

namespace caixing::web {
namespace {

using testing::RawServer;

// The reply has three Set-Cookie lines, one without a ';', and a six-byte body that matches its
// Content-Length.
const std::string kReply =
    "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: c=3\r\nSet-Cookie: b=2; path=/\r\n"
    "Content-Length: 6\r\nConnection: close\r\n\r\nconfig";

class ComWebRequestTest : public testing::WebTest {};

TEST_F(ComWebRequestTest, DefaultsSendTheHeadersInOrder) {
    RawServer raw([](int fd, const std::string&) { RawServer::send(fd, kReply); });
    ComWebRequest r;
    r.url = raw.url("/logo.xml");
    // With only the address set, the call fills method with GET and referrer with the address
    // itself.
    EXPECT_EQ(comWebRequest(r), "config");
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.referrer, r.url);
    EXPECT_EQ(r.receivedCookies, "");
    auto reqs = raw.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& q = reqs[0];
    EXPECT_EQ(q.substr(0, 24), "GET /logo.xml HTTP/1.1\r\n");
    // Each header must appear after the one before it. The referrer header goes out spelled
    // Referrer, and the checks below confirm that no Referer and no Cookie line is sent.
    const char* ordered[] = {
        "\r\nReferrer: " ,
        "\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n",
        "\r\nAccept-Language: zh-cn\r\n",
        "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
    };
    std::size_t at = 0;
    for (const char* h : ordered) {
        std::size_t next = q.find(h);
        ASSERT_NE(next, std::string::npos) << h;
        EXPECT_GT(next, at) << h;
        at = next;
    }
    EXPECT_NE(q.find("Referrer: " + r.url + "\r\n"), std::string::npos);
    EXPECT_EQ(q.find("Referer:"), std::string::npos);
    EXPECT_EQ(q.find("Cookie:"), std::string::npos);
}

TEST_F(ComWebRequestTest, PostWithCookiesAndReceivedCookies) {
    RawServer raw([](int fd, const std::string&) { RawServer::send(fd, kReply); });
    ComWebRequest r;
    r.url = raw.url("/p");
    r.method = "POST";
    r.postData = "k=v";
    r.cookies = "s=1";
    r.referrer = "http://from/";
    r.wantCookies = true;
    // Received cookies are appended to what the field already holds, joined by "; ": pre=0 plus
    // a=1 and b=2 gives "pre=0; a=1; b=2".
    r.receivedCookies = "pre=0";
    EXPECT_EQ(comWebRequest(r), "config");
    EXPECT_EQ(r.receivedCookies, "pre=0; a=1; b=2");  // the line without ";" adds nothing
    std::string q = raw.requests().at(0);
    EXPECT_EQ(q.substr(0, 17), "POST /p HTTP/1.1\r");
    EXPECT_NE(q.find("\r\nReferrer: http://from/\r\n"), std::string::npos);
    // The caller's Cookie line comes after Content-Type, and the body follows the blank line.
    EXPECT_LT(q.find("\r\nContent-Type: "), q.find("\r\nCookie: s=1\r\n"));
    EXPECT_EQ(q.substr(q.size() - 7), "\r\n\r\nk=v");
    EXPECT_TRUE(cookieStore().list().empty());  // the engine's store is not touched
}

TEST_F(ComWebRequestTest, FailuresGiveEmptyBytes) {
    ComWebRequest refused;
    // closedPort gives a port with no listener, so the connection is refused.
    refused.url = "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/";
    EXPECT_EQ(comWebRequest(refused), "");

    // This server sleeps 2.5 s without replying, well past the one-second time-out below.
    RawServer silent([](int, const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); });
    ComWebRequest slow;
    slow.url = silent.url("/");
    slow.timeoutSeconds = 1;
    EXPECT_EQ(comWebRequest(slow), "");

    RawServer cut([](int fd, const std::string&) {
        // Content-Length promises 50 bytes, but only five arrive before the close, so the partial
        // body is not returned.
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort");
    });
    ComWebRequest partial;
    partial.url = cut.url("/");
    EXPECT_EQ(comWebRequest(partial), "");
}

// A server that drips its reply (never idle long enough for the per-phase
// time-out) is cut off at the request's deadline.
TEST_F(ComWebRequestTest, TheDeadlineCutsOffADrippingReply) {
    // The twenty bytes arrive 150 ms apart, about 3 s in all. No gap is long enough to trip an
    // idle limit, so only the one-second deadline ends the transfer, and the error text names a
    // Timeout.
    RawServer drip([](int fd, const std::string&) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            RawServer::send(fd, "x");
        }
    });
    ComWebRequest r;
    r.url = drip.url("/");
    r.deadlineSeconds = 1;
    EXPECT_EQ(comWebRequest(r), "");
    EXPECT_NE(r.error.find("Timeout"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace caixing::web
