/*
 * Checks the path from argument words to movie files. BuildCommandLine sorts the words into switch
 * text and a name list, ParseStartupSwitches turns both into settings and a start-up list,
 * NextFileName takes names off that list one by one, and MovieFileName adds the extension. Startup
 * runs the first two steps and Names drains a list, so most tests compare plain vectors of
 * strings. The sorting depends on which files exist, so many tests build real files in a
 * TempFolder and some change the working folder for a while.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/message_box.h"
#include "player/file_list.h"
#include "player/selfplay.h"
#include "platform/file.h"
#include "player/settings.h"
#include "tests/global_state.h"

namespace fs = std::filesystem;

namespace {

// Every name of a list, in order.
std::vector<std::string> Names(const char* list) {
    // NextFileName removes what it reads from the list itself, so it works on a writable copy that
    // includes the closing zero.
    std::vector<char> buffer(list, list + std::strlen(list) + 1);
    std::vector<std::string> names;
    // One byte more than the whole list, so no name can be cut short here.
    std::vector<char> name(buffer.size() + 1);
    // An empty name marks the end of the list. The limit of 100 turns a list that stops shrinking
    // into a failed check below instead of an endless loop.
    for (int guard = 0; guard < 100; ++guard) {
        NextFileName(name.data(), static_cast<uint32_t>(name.size()), buffer.data());
        if (!name[0]) break;
        names.push_back(name.data());
    }
    EXPECT_EQ(buffer[0], 0) << list;
    return names;
}

std::string FileName(const std::string& name) {
    char file[512];
    EXPECT_TRUE(MovieFileName(name.c_str(), file, sizeof file)) << name;
    return file;
}

// A folder of its own for one test, removed afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // Process number and test name together keep test processes running side by side out of
        // each other's folders. current_test_info is null outside a running test, so a TempFolder
        // can be made only inside one.
        path = fs::path(::testing::TempDir()) /
               ("quap_player_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        // With an error code remove_all does not throw on a file system error; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Creates missing parent folders too and returns the full path. The temporary stream closes at
    // the end of its statement, so the file is complete when the caller gets its name.
    std::string Make(const std::string& relative) const {
        fs::path file = path / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "QPX2";
        return file.string();
    }
};

// The outcome of running argument words through BuildCommandLine and the start-up parse.
struct Startup {
    CommandLineKind kind;
    std::string switches, names;
    bool parsed = false;
    std::vector<std::string> list;
    std::vector<ShownMessage> shown;
    PlayerSettings settings;

    explicit Startup(std::vector<std::string> words) {
        // Argument 0 is the program's name, so the words under test start at index 1. The
        // insertion has to come before the pointers are gathered, as it may move the strings.
        words.insert(words.begin(), "QuapPly");
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        int argc = static_cast<int>(argv.size());
        // One size serves both buffers, since all the words may end up on either side.
        uint32_t size = CommandLineBufferSize(argc, argv.data());
        std::vector<char> sw(size), nm(size);
        kind = BuildCommandLine(argc, argv.data(), sw.data(), size, nm.data(), size);
        switches = sw.data();
        names = nm.data();
        // For help, version and refused names there is nothing to parse, so parsed stays false and
        // list stays empty. For a refused name, names holds the offending word.
        if (kind != kCommandLinePlay) return;
        std::vector<char> listBuffer(StartupListSize(sw.data(), nm.data()));
        {
            testsupport::GlobalState saved;
            // Parse errors are reported in message boxes; capturing them lets tests count them and
            // read their titles without anything waiting for a user.
            CaptureMessageBoxes(&shown);
            parsed = ParseStartupSwitches(&settings, sw.data(), nm.data(), listBuffer.data(),
                                          static_cast<uint32_t>(listBuffer.size()));
        }
        if (parsed) list = Names(listBuffer.data());
    }
};

using List = std::vector<std::string>;

}  // namespace

TEST(PlayerFileList, NextFileNameSplitsLists) {
    struct Case {
        const char* list;
        List names;
    };
    // A closing quote ends a name even with no blank after it, and blanks just inside the quotes
    // are dropped. After a name, blanks and then one comma form a single separator, so "a ,,b"
    // leaves the second comma on the next name. A quote that is not closed is an ordinary
    // character, and the name then runs to the end of the list, less its trailing blanks.
    const Case cases[] = {
        {"a b.dat", {"a", "b.dat"}},
        {"\"my movie\" next", {"my movie", "next"}},
        {"\"  padded name  \"x", {"padded name", "x"}},
        {"a ,b", {"a", "b"}},
        {"a , b ,c", {"a", "b", "c"}},
        {"a ,,b", {"a", ",b"}},
        {"a, b", {"a,", "b"}},  // the comma counts only after blanks
        {"\"no closing quote", {"\"no closing quote"}},
        {"x \"unclosed  name ", {"x", "\"unclosed  name"}},
        {"  \t a\r\n b  ", {"a", "b"}},
        {":94208", {":94208"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(c.list), c.names) << c.list;
}

TEST(PlayerFileList, NextFileNameStaysInsideSmallBuffers) {
    char list[] = "abcdefgh rest";
    char name[4];
    // Four bytes hold three letters and the closing zero. The rest of the long word is still taken
    // off the list, otherwise "defgh" would come back as the next name.
    NextFileName(name, sizeof name, list);
    EXPECT_STREQ(name, "abc");
    EXPECT_STREQ(list, "rest");
    char empty[] = "";
    NextFileName(name, sizeof name, empty);
    EXPECT_STREQ(name, "");
    // Even with nowhere to put the name, the call must use it up, or a loop over the list would
    // not advance.
    NextFileName(nullptr, 0, list);  // no room for a name at all
    EXPECT_STREQ(list, "");
}

TEST(PlayerFileList, ExtensionRule) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Only a dot in the last part of the path counts as an extension, so "/no/such.dir/name" gets
    // one appended, while "name." already counts as having one. A name that starts with a colon is
    // passed through unchanged. The bare names must not exist as files, because an existing file
    // in another case would change the answer.
    const Case cases[] = {
        {"quap_no_such_a", "quap_no_such_a.Qpx"},
        {"b.dat", "b.dat"},
        {"movie.x", "movie.x"},
        {"name.", "name."},
        {"/no/such.dir/name", "/no/such.dir/name.Qpx"},
        {"no.such.dir\\name", "no.such.dir\\name.Qpx"},
        {"C:name", "C:name.Qpx"},
        {"C:name.qpx", "C:name.qpx"},
        {":94208", ":94208"},
        {":a.b", ":a.b"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileName(c.name), c.file) << c.name;
    for (const List& names : {Names("a b.dat"), Names("\"my movie\""), Names("a ,b")}) {
        for (const std::string& n : names) EXPECT_TRUE(HasExtension(FileName(n).c_str())) << n;
    }
    EXPECT_EQ(FileName(Names("\"/no such/my movie\"")[0]), "/no such/my movie.Qpx");

    char small[6];
    EXPECT_FALSE(MovieFileName("abcd", small, sizeof small));  // "abcd.Qpx" needs 9 bytes
    EXPECT_STREQ(small, "");
    // This name has its extension already and needs 9 bytes. A name that does not fit gives an
    // empty string, not a shortened path that might name another file.
    EXPECT_FALSE(MovieFileName("abcdef.x", small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(PlayerFileList, AppendedExtensionMatchesAnyCase) {
#ifdef _WIN32
    GTEST_SKIP() << "file names are case-blind on Windows: every case of the extension names one file";
#endif
    TempFolder dir;
    std::string base = dir.path.string() + "/";
    dir.Make("upper.QPX");
    dir.Make("exact.Qpx");
    dir.Make("exact.qpx");
    dir.Make("two.qpx");
    dir.Make("two.QPX");
    dir.Make("Case.qpx");
    // No "upper.Qpx" exists, so the spelling found on disk is returned in place of the appended
    // one.
    EXPECT_EQ(FileName(base + "upper"), base + "upper.QPX");
    EXPECT_EQ(FileName(base + "exact"), base + "exact.Qpx");
    EXPECT_EQ(FileName(base + "two"), base + "two.QPX");  // the first in byte order
    EXPECT_EQ(FileName(base + "case"), base + "case.Qpx");  // only the extension's case is free
    // With no match in any case the standard spelling is returned, so the call still succeeds for
    // a missing file.
    EXPECT_EQ(FileName(base + "absent"), base + "absent.Qpx");
    EXPECT_EQ(FileName(base + "upper.QPX"), base + "upper.QPX");

    // A name without a folder is looked for in the working folder.
    fs::path previous = fs::current_path();
    // The working folder belongs to the whole process and this one is deleted at the end of the
    // test. The check before the restore is an EXPECT, since a failed ASSERT would return with the
    // folder still changed.
    fs::current_path(dir.path);
    EXPECT_EQ(FileName("upper"), "upper.QPX");
    fs::current_path(previous);
}

TEST(PlayerCommandLine, SortsWordsIntoNamesAndSwitches) {
    TempFolder dir;
    std::string intro = dir.Make("movies/l3/intro.qpx");
    std::string spaced = dir.Make("my films/a b.qpx");
    std::string upper = dir.Make("movies/l3/OUTRO.QPX");
    std::string relative = fs::relative(intro, fs::current_path()).string();
    // The four characters cut off are ".qpx"; the file must then be found through the extension
    // rule.
    std::string bare = intro.substr(0, intro.size() - 4);  // without ".qpx"
    std::string upperBare = upper.substr(0, upper.size() - 4);

    struct Case {
        std::vector<std::string> words;
        const char* switches;
        std::string names;
    };
    // A word with a slash is a name only if it leads to an existing movie file, with or without
    // its extension; otherwise it is switch text, as "no/such/file.qpx" shows. The first "--" ends
    // that test and is dropped, so "/L3" after it is a name and a second "--" is one too. Names
    // with blanks are quoted, and empty words vanish.
    const Case cases[] = {
        {{intro}, "", intro},
        {{relative}, "", relative},
        {{bare}, "", bare},
        {{upperBare}, "", upperBare},
        {{spaced}, "", "\"" + spaced + "\""},
        {{"/P/I1/Z/T127", "movie", "/L2"}, "/P/I1/Z/T127 /L2", "movie"},
        {{"my movie", "b.dat"}, "", "\"my movie\" b.dat"},
        {{"--", "/L3", "a/b"}, "", "/L3 a/b"},
        {{"/S", "--", "--help", "--"}, "/S", "--help --"},
        {{"no/such/file.qpx"}, "no/such/file.qpx", ""},
        {{"", ":94208"}, "", ":94208"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = c.words;
        Startup s(words);
        ASSERT_EQ(s.kind, kCommandLinePlay) << c.words[0];
        EXPECT_EQ(s.switches, c.switches) << c.words[0];
        EXPECT_EQ(s.names, c.names) << c.words[0];
    }
}

TEST(PlayerCommandLine, PathsAreNeverReadForSwitches) {
#ifdef _WIN32
    GTEST_SKIP() << "absolute paths begin with a drive letter on Windows, never with a slash";
#endif
    TempFolder dir;
    std::string intro = dir.Make("movies/l3/intro.qpx");
    std::string spaced = dir.Make("a dir/f15/x y.qpx");

    // The folders "l3" and "f15" are chosen because "/l3" and "/f15" would look like switches
    // inside switch text. LoopCount 2 must come from "/l2" alone, and FrameRate must stay at -1.
    Startup s({"/l2", intro, spaced.substr(0, spaced.size() - 4), "other"});
    ASSERT_TRUE(s.parsed);
    EXPECT_EQ(s.settings.LoopCount, 2);
    EXPECT_EQ(s.settings.FrameRate, -1);
    EXPECT_EQ(s.list, List({intro, spaced.substr(0, spaced.size() - 4), "other"}));
    EXPECT_EQ(FileName(s.list[1]), spaced);

    // An absolute path of a missing file stays switch text and fails with the usage message.
    Startup missing({(dir.path / "absent/movie.qpx").string()});
    EXPECT_FALSE(missing.parsed);
    ASSERT_EQ(missing.shown.size(), 1u);
    EXPECT_EQ(missing.shown[0].Title, UsageCaption());

    // A folder is no movie: its path is switch text.
    Startup folder({(dir.path / "movies/l3").string()});
    EXPECT_FALSE(folder.parsed);

    // A repeated switch is refused, with one message and not one for each occurrence.
    Startup twice({"/P", "/P"});
    EXPECT_FALSE(twice.parsed);
    EXPECT_EQ(twice.shown.size(), 1u);

    // Switches without any name are accepted: the parse succeeds and the list is simply empty.
    Startup none({"/S"});
    ASSERT_TRUE(none.parsed);
    EXPECT_TRUE(none.list.empty());
    EXPECT_TRUE(none.settings.SummaryAtEnd);
}

// Names hold what file names may hold here: every word that names a file comes back from the
// list whole, as the same file, and one the list cannot carry is refused by name.
TEST(PlayerCommandLine, NamesWithQuotesBlanksAndCommas) {
    TempFolder dir;
    const std::string base = dir.path.string() + "/";
    struct Case {
        std::string file;   // made in the folder
        std::string word;   // the argument word, relative to the folder
    };
    const Case kept[] = {
#ifndef _WIN32  // Windows file names hold no quotes and no tabs
        {"\"lead.qpx", "\"lead.qpx"},
        {"mid\"dle.qpx", "mid\"dle"},
        {"end\".qpx", "end\".qpx"},
        {"tab\tname.qpx", "tab\tname.qpx"},
#endif
        {" lead blank.qpx", " lead blank.qpx"},
        {",comma.qpx", ",comma.qpx"},
        {"two  blanks.qpx", "two  blanks"},
    };
    fs::path previous = fs::current_path();
    // The words are relative and are looked up on disk while they are sorted, so the working
    // folder must stay here until Startup has been built.
    fs::current_path(dir.path);
    std::vector<std::string> words;
    for (const Case& c : kept) {
        dir.Make(c.file);
        words.push_back(c.word);
    }
    // The switch comes last to show that the odd names before it do not swallow it.
    words.push_back("/S");
    Startup s(words);
    fs::current_path(previous);
    ASSERT_EQ(s.kind, kCommandLinePlay);
    ASSERT_TRUE(s.parsed) << s.names;
    EXPECT_TRUE(s.settings.SummaryAtEnd);
    // An ASSERT, because the loop below indexes the list by word; the one word left out is "/S".
    ASSERT_EQ(s.list.size(), words.size() - 1) << s.names;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& w = words[i];
        // A "./" in front is accepted because it names the same file while moving a leading blank
        // or quote away from the start, where NextFileName would skip it or take it for an opening
        // quote.
        const std::string& got = s.list[i];
        // The same file: the word itself, or the word after "./".
        EXPECT_TRUE(got == w || got == "./" + w) << "[" << w << "] gave [" << got << "]";
        EXPECT_TRUE(PlatformFileExists(FileName(base + got).c_str())) << got;
    }

    // A quote together with a blank, or a blank at the end, cannot be carried by the list.
    dir.Make("a\" b.qpx");
    // This file exists so that losing the quote from "\"x y" would lead to a real but different
    // movie. The word must be refused instead.
    dir.Make("x y.qpx");
    for (const char* word : {"\"x y", "a\" b", "a\" b.qpx", "trailing "}) {
        Startup bad({"first.qpx", word, "z"});
        EXPECT_EQ(bad.kind, kCommandLineBadName) << word;
        // Only the refused word is reported, without the good names before and after it.
        EXPECT_EQ(bad.names, word);
    }
}

TEST(PlayerCommandLine, HelpAndVersionWords) {
    EXPECT_EQ(Startup({"--help"}).kind, kCommandLineHelp);
    EXPECT_EQ(Startup({"movie", "-h"}).kind, kCommandLineHelp);
    EXPECT_EQ(Startup({"--version", "--help"}).kind, kCommandLineVersion);
    // After "--" the word is a movie name, so neither help nor version is recognised there.
    EXPECT_EQ(Startup({"--", "--version"}).kind, kCommandLinePlay);
}

TEST(PlayerCommandLine, SmallBuffersAreRefused) {
    // The quoted name takes 9 characters and the switch 2, so with their closing zeros the exact
    // sizes are 10 and 3. One byte less on either side refuses the whole command line.
    const char* argv[] = {"QuapPly", "a movie", "/P"};
    char sw[8], nm[16];
    EXPECT_EQ(BuildCommandLine(3, argv, sw, 3, nm, 10), kCommandLinePlay);  // both fit exactly
    EXPECT_STREQ(nm, "\"a movie\"");
    EXPECT_STREQ(sw, "/P");
    EXPECT_EQ(BuildCommandLine(3, argv, sw, 3, nm, 9), kCommandLineTooLong);
    EXPECT_EQ(BuildCommandLine(3, argv, sw, 2, nm, 10), kCommandLineTooLong);
    EXPECT_EQ(BuildCommandLine(3, argv, sw, 0, nm, 10), kCommandLineTooLong);
    EXPECT_GE(CommandLineBufferSize(3, argv), 10u);
    // With the program name alone both texts are empty, and one byte each for the closing zero is
    // enough.
    EXPECT_EQ(BuildCommandLine(1, argv, sw, 1, nm, 1), kCommandLinePlay);
    EXPECT_STREQ(sw, "");
    EXPECT_STREQ(nm, "");
}
