#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvo::sim {

// The 57 memory switches of the larger controller (its stored parameter table), numbered 1 to 57.
// The simulator stores them and hands them back; apart from the trigger width nothing in the
// simulated controller reads them.
class MemorySwitches {
public:
    static constexpr int kCount = 57;

    MemorySwitches();

    // Back to the values of a new controller.
    void reset();
    // Empty text for a number outside 1..57.
    std::string value(int number) const;
    // False for a number outside 1..57 or an empty value.
    bool setValue(int number, std::string_view value);
    static std::string name(int number);
    static std::string defaultValue(int number);

    // The whole table as it travels: values joined by "," without blanks.
    std::string listText() const;
    // Stores a whole table in that form; blanks anywhere are ignored. A text that does not hold
    // exactly 57 values changes nothing (false).
    bool setListText(std::string_view text);

private:
    std::vector<std::string> mValues;
};

// Removes every blank (space and tab).
std::string withoutBlanks(std::string_view text);

} // namespace trelvo::sim
