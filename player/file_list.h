// The list of movie names: taking names off it, the ".Qpx" rule, and turning the program's
// argument words into switch text and names.
#pragma once

#include <cstdint>

// Takes the next name off the front of a modifiable, zero-terminated list. Names are separated
// by blanks, optionally followed by one comma; a name in double quotes may hold blanks. The name
// (cut short to nameSize - 1 characters) goes to name; the list keeps the rest, trimmed. An empty
// list gives an empty name.
void NextFileName(char* name, uint32_t nameSize, char* list);

// Answers whether the name has an extension: scanning from its end, a full stop comes before
// any colon, backslash or slash.
bool HasExtension(const char* name);

// The file to open for a movie name: a name starting with a colon (a movie appended to the
// program file) and a name with an extension are kept; any other name gets ".Qpx", spelled as
// the matching file in its folder when one is there in another case (".qpx", ".QPX"). Answers
// false, with an empty result, when the result would not fit.
bool MovieFileName(const char* name, char* file, uint32_t fileSize);

// What BuildCommandLine found.
enum CommandLineKind : uint32_t {
    kCommandLinePlay = 0,     // play: the switch text and the names are filled
    kCommandLineHelp = 1,     // --help or -h
    kCommandLineVersion = 2,  // --version
    kCommandLineTooLong = 3,  // a buffer was too small
    kCommandLineBadName = 4,  // a movie name the list cannot carry; names holds that word
};

// Bytes that each of BuildCommandLine's buffers needs for these words.
uint32_t CommandLineBufferSize(int argc, const char* const* argv);

// Sorts the argument words after the program name. A word that names an existing file (as it
// stands, or with ".Qpx" by the rule above), a word after a "--" word, and a word without a
// slash are movie names: they go to names spelled so that NextFileName takes each back whole
// (in double quotes when they hold a blank or start with a comma, after "./" when they start
// with a double quote or a blank). A name that holds both a double quote and a blank, or ends in
// a blank, cannot be carried: the answer is kCommandLineBadName with that word in names. Every
// other word is switch text, parsed later by ParseSwitches (paths never are, so
// "movies/l3/intro.qpx" holds no loop count). Words are joined by one blank.
CommandLineKind BuildCommandLine(int argc, const char* const* argv, char* switches,
                                 uint32_t switchesSize, char* names, uint32_t namesSize);
