/*
 * Checks how the program picks its settings, data, cache and packages folders. decideRunFolders is
 * tested as a pure function over a table of RunFolderInputs. environmentInputs is tested by
 * setting real environment variables through ScopedVariable and feeding its result back into
 * decideRunFolders. ensureFolder is tested on disk inside a TempFolder. The environment test
 * changes process-wide variables, so its ScopedVariable objects must live until the last call that
 * reads them.
 */
#include "platform/run_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "support/temp_folder.h"

namespace caixing::platform {
namespace {

using caixing::testing::TempFolder;

// Sets (or, with nullptr, unsets) an environment variable for a scope and puts
// back what was there.
class ScopedVariable {
public:
    // The old value is copied into old_ before setenv or unsetenv runs, because the pointer getenv
    // returns may not stay valid once the variable changes. An unset variable leaves old_ empty,
    // so the destructor unsets the variable again.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    // Copying is deleted so that two objects never restore the same variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the caller's pointer is kept, not a copy, so the name must outlive this object; the
    // tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// One row of the decision table: a label printed on failure, the inputs, and the folders expected.
struct Case {
    const char* what;
    RunFolderInputs in;
    RunFolders expected;
};

// Builds the installed layout; the leading false is the flag that portableFolders sets to true.
RunFolders installedAt(const std::string& config, const std::string& data, const std::string& cache,
                       const std::string& packages) {
    return RunFolders{false, config, data, cache, packages};
}

TEST(RunFolders, DecisionTable) {
    // Every case that falls back to portable mode must equal this value, so it is checked once
    // here and reused as the expected result.
    const RunFolders besideProgram = portableFolders("/opt/cx");
    ASSERT_EQ(besideProgram, (RunFolders{true, "/opt/cx/options", "/opt/cx/data", "/opt/cx", "/opt/cx"}));
    // Input fields in order are program folder, marker present, HOME, XDG config, data and cache,
    // and documents folder. The rows show that the marker wins over everything, that non-absolute
    // XDG or documents values fall back to the home defaults, that with no home the portable
    // layout is used, and that with nothing known the result is a default RunFolders.
    const Case cases[] = {
        {"marker beside the program: portable, whatever the environment",
         {"/opt/cx", true, "/home/u", "/x/config", "/x/data", "/x/cache", "/home/u/Docs"},
         besideProgram},
        {"installed, no XDG variables: the defaults under home",
         {"/usr/bin", false, "/home/u", "", "", "", ""},
         installedAt("/home/u/.config/caixing", "/home/u/.local/share/caixing", "/home/u/.cache/caixing",
                     "/home/u/Documents/caixing")},
        {"installed, XDG variables and the desktop's documents folder",
         {"/usr/bin", false, "/home/u", "/x/config", "/x/data", "/x/cache", "/home/u/文档"},
         installedAt("/x/config/caixing", "/x/data/caixing", "/x/cache/caixing", "/home/u/文档/caixing")},
        {"relative XDG variables are ignored",
         {"/usr/bin", false, "/home/u", "config", "./data", "~/cache", "Docs"},
         installedAt("/home/u/.config/caixing", "/home/u/.local/share/caixing", "/home/u/.cache/caixing",
                     "/home/u/Documents/caixing")},
        {"no home and no XDG variables: beside the program after all",
         {"/opt/cx", false, "", "", "", "", ""},
         besideProgram},
        {"nothing known at all", {"", false, "", "", "", "", ""}, RunFolders{}},
    };
    // The label is streamed so that a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(decideRunFolders(c.in), c.expected) << c.what;
}

TEST(RunFolders, FilesInTheSettingsFolder) {
    const RunFolders f = portableFolders("/opt/cx");
    EXPECT_EQ(f.settingsFile(), "/opt/cx/options/options.ini");
    EXPECT_EQ(f.keyFile(), "/opt/cx/options/keys.xml");
}

TEST(RunFolders, EnvironmentInputsSeeTheVariablesAndWhatLiesBesideTheProgram) {
    // Cache and data are unset so that their folders must come from HOME; the destructors put all
    // four variables back at the end of the test.
    const ScopedVariable config("XDG_CONFIG_HOME", "/tmp/cfg");
    const ScopedVariable cache("XDG_CACHE_HOME", nullptr);
    const ScopedVariable data("XDG_DATA_HOME", nullptr);
    // A home whose name the package's code page cannot hold ("ö", an emoji).
    const ScopedVariable home("HOME", "/tmp/J\xC3\xB6rg\xF0\x9F\x98\x80");
    RunFolderInputs in = environmentInputs();
    EXPECT_EQ(in.xdgConfigHome, "/tmp/cfg");
    EXPECT_EQ(in.xdgCacheHome, "");
    // The expected folder is asked of executableFolderPath, so the check holds wherever the test
    // binary runs.
    EXPECT_EQ(in.executableFolder, executableFolderPath());
    // The test binary's folder has neither the marker nor an options folder.
    EXPECT_FALSE(in.portableMarker);
    // The data and cache folders must keep HOME's bytes unchanged; native() compares the raw path
    // rather than converted text.
    const RunFolders f = decideRunFolders(in);
    EXPECT_EQ(f.settingsFolder, "/tmp/cfg/caixing");
    EXPECT_EQ(f.dataFolder.native(), "/tmp/J\xC3\xB6rg\xF0\x9F\x98\x80/.local/share/caixing");
    EXPECT_EQ(f.cacheFolder.native(), "/tmp/J\xC3\xB6rg\xF0\x9F\x98\x80/.cache/caixing");
}

// ensureFolder creates missing parents, returns true when the folder already exists, and returns
// false when a component is a regular file or the path is empty, whether it is given as text or as
// a filesystem path.
TEST(RunFolders, EnsureFolderMakesParents) {
    TempFolder t;
    EXPECT_TRUE(ensureFolder(t.file("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(t.path() / "a/b/c"));
    EXPECT_TRUE(ensureFolder(t.file("a/b/c")));
    std::ofstream(t.path() / "file") << "x";
    EXPECT_FALSE(ensureFolder(t.file("file/sub")));
    EXPECT_FALSE(ensureFolder(std::string()));
    EXPECT_FALSE(ensureFolder(std::filesystem::path()));
    // A native path is made as it is named.
    const std::filesystem::path native = t.path() / "J\xC3\xB6rg\xF0\x9F\x98\x80" / "data";
    EXPECT_TRUE(ensureFolder(native));
    EXPECT_TRUE(std::filesystem::is_directory(native));
    // No folder with '?' in place of the non-ASCII bytes may appear, which would mean the name had
    // gone through a lossy conversion.
    EXPECT_FALSE(std::filesystem::exists(t.path() / "J?rg?"));
}

}  // namespace
}  // namespace caixing::platform
