/*
 * Expands command-line frame arguments into one flat list of paths, in the order given.
 * ExpandFrameArguments tries each argument as a folder first, then as a numbered pattern, and
 * otherwise passes it on as it stands. Folder entries are filtered by extension and sorted with
 * NaturalLess, while a pattern is split once by Pattern and then probed on disk number by number.
 * What is left out goes to the optional notes and does not make the call fail; an unreadable
 * folder or a pattern without a match ends it at once.
 */
#include "tools/frame_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A pattern split at its one integer conversion: prefix, %[0][width]d, suffix ("%%" is a %).
struct Pattern {
    std::string prefix, suffix;
    bool zero = false;
    size_t width = 0;

    // Returns false unless exactly one integer conversion is found. The fields may be half filled
    // by then, so Name must not be used after false. 50%_%d fails at its first %, because _ is no
    // conversion letter.
    bool Parse(const std::string& text) {
        int conversions = 0;
        std::string* part = &prefix;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                *part += text[i];
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '%') {
                *part += '%';
                ++i;
                continue;
            }
            size_t j = i + 1;
            if (j < text.size() && text[j] == '0') zero = true, ++j;
            size_t w = 0;
            while (j < text.size() && IsDigit(text[j]) && w < 100) w = w * 10 + size_t(text[j++] - '0');
            if (j >= text.size() || (text[j] != 'd' && text[j] != 'u' && text[j] != 'i')) return false;
            if (++conversions > 1) return false;
            width = w;
            part = &suffix;
            i = j;
        }
        return conversions == 1;
    }
    std::string Name(unsigned n) const {
        std::string digits = std::to_string(n);
        // The width is a minimum: with %04d, 7 becomes 0007 while 12345 keeps its five digits.
        // Without the 0 flag the padding is spaces, as in printf.
        if (digits.size() < width) digits.insert(0, width - digits.size(), zero ? '0' : ' ');
        return prefix + digits + suffix;
    }
};

bool IsPictureName(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const char* const kPictures[] = {".png", ".gif", ".bmp", ".jpg", ".jpeg", ".jpe", ".jfif", ".tif",
                                            ".tiff", ".webp", ".ppm", ".pgm", ".pbm", ".pnm", ".tga", ".qoi"};
    for (const char* e : kPictures)
        if (ext == e) return true;
    return false;
}

// The error_code overload does not throw, so a path that cannot be examined counts as no file.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // With leading zeros skipped, the longer run is the larger number, so nothing is
            // converted and long runs cannot overflow. 007 against 12 compares the lengths 1 and
            // 2.
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c) return c < 0;
            if (ie - i != je - j) return ie - i < je - j;  // fewer leading zeros first
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j];
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    return a < b;
}

bool ExpandFrameArguments(const std::vector<std::string>& arguments, std::vector<std::string>& files,
                          std::string& error, std::vector<std::string>* notes) {
    files.clear();
    for (const std::string& arg : arguments) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<std::string> names;
            size_t skipped = 0;
            for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path& p = it->path();
                const std::string name = p.filename().string();
                std::error_code fe;
                // Hidden files, subfolders and entries whose type cannot be read are passed over
                // without being counted in skipped.
                if (name.empty() || name[0] == '.' || !fs::is_regular_file(p, fe)) continue;
                if (!IsPictureName(p)) {
                    ++skipped;
                    continue;
                }
                names.push_back(name);
            }
            if (skipped && notes)
                notes->push_back(arg + ": " + std::to_string(skipped) + " file" + (skipped == 1 ? " that is" : "s that are") +
                                 " not a picture left out");
            if (ec) {
                error = arg + ": cannot read the folder: " + ec.message();
                return false;
            }
            std::sort(names.begin(), names.end(), NaturalLess);
            const std::string dir = arg.back() == '/' ? arg : arg + "/";
            for (const std::string& n : names) files.push_back(dir + n);
            continue;
        }
        Pattern pattern;
        // An existing file with a % in its name wins over the pattern reading, and text that fails
        // to parse falls through to be taken as a literal path.
        if (!IsFile(arg) && arg.find('%') != std::string::npos && pattern.Parse(arg)) {
            unsigned n = 0;
            while (n < 10000 && !IsFile(pattern.Name(n))) ++n;
            if (n == 10000) {
                error = arg + ": no file matches the pattern";
                return false;
            }
            const unsigned from = n;
            for (; n < 100000 && IsFile(pattern.Name(n)); ++n) files.push_back(pattern.Name(n));
            // Files after a gap are left out: say so, with where the sequence stopped.
            unsigned later = 0, last = n;
            // With files 3, 4, 5, 8 and 9, from is 3 and n stops at 6; this scan then ends with
            // later = 2 and last = 9.
            for (unsigned m = n + 1; m < 10000; ++m)
                if (IsFile(pattern.Name(m))) ++later, last = m;
            if (later && notes)
                notes->push_back(arg + ": " + std::to_string(n - from) + " pictures from " + std::to_string(from) + " to " +
                                 std::to_string(n - 1) + "; " + std::to_string(n) + " is missing, so " +
                                 std::to_string(later) + " later file" + (later == 1 ? "" : "s") + " (up to " +
                                 std::to_string(last) + ") " + (later == 1 ? "is" : "are") + " left out");
            continue;
        }
        // Passed on without checking that it exists, so files can hold paths that lead nowhere.
        files.push_back(arg);
    }
    return true;
}
