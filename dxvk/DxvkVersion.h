#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vyo {

// A DXVK version. All zero means "no version found"; a Major of 0 counts as
// DXVK not being installed.
struct TDxvkVersion
{
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Patch = 0;

    friend bool operator==(const TDxvkVersion &, const TDxvkVersion &) = default;
};

// Finds the leftmost match of the version pattern  v(\d+)\.(\d+)\.?(\d+)?
// (case-sensitive, greedy, ASCII digits) in a byte stream fed in pieces of
// any size. Every byte is looked at once; NUL bytes, line breaks and bytes
// above 127 are ordinary non-matching bytes, and nothing of the input is
// kept except the few bytes of the match under way.
class DxvkVersionScanner
{
public:
    // Feeds the next piece of the input. Returns true once the match is
    // complete; further input is then ignored.
    bool feed(const char *data, std::size_t size);
    // Ends the input. The version of the match, or nothing when the input
    // holds none. Raises vyo::Error when a number of the match does not fit
    // a signed 32-bit integer.
    std::optional<TDxvkVersion> finish();

private:
    enum class State { Idle, Major, Minor, AfterMinorDot, Patch, Done };
    bool step(unsigned char c);
    void start();
    bool addDigit(int group, unsigned char c);
    bool advance(State next, unsigned char c);
    void quote(unsigned char c);

    State state_ = State::Idle;
    bool groupStarted_ = false;
    uint64_t value_[3] = {};
    bool tooLarge_[3] = {};
    std::string text_; // the match so far, cut short, for the error message
};

// Runs the scanner over one block of bytes.
std::optional<TDxvkVersion> ScanDxvkVersion(const char *data, std::size_t size);

// The version in `source`: when `source` names an existing folder, the
// first version in that folder's "d3d9.dll" (read once, front to back, up
// to the end of the match; a missing file gives all zero); otherwise the first version in the text
// itself. No match gives all zero. Raises when the library exists but
// cannot be read, or is not a regular file of at most 256 MiB (a pipe, a
// link to a device: OpenSmallFile), or when a number does not fit 32 bits.
TDxvkVersion ParseDxvkVersion(const QString &source);

// True exactly when `latest` is a later version than `installed`, ordered
// by Major, then Minor, then Patch.
bool DxvkUpdateNeeded(const TDxvkVersion &installed, const TDxvkVersion &latest);

// "Major.Minor.Patch", e.g. "2.3.1".
QString DxvkVersionText(const TDxvkVersion &version);

} // namespace vyo
