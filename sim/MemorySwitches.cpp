/*
 * Keeps the controller's 57 memory switch values as text, in a vector indexed by switch number
 * minus one, seeded from a constant table of names and new-controller values. Single-switch
 * accessors check the number against 1..kCount and answer empty text or false outside it, while
 * name and defaultValue read the table directly. listText and setListText move the whole table to
 * and from one comma-joined text; setListText strips blanks first and replaces every value only
 * when exactly kCount fields come out.
 */
#include "MemorySwitches.h"

#include <array>

namespace trelvo::sim {

namespace {

// One table row; both members point at string literals, which lets the whole table be constexpr.
struct Switch {
    const char* name;
    const char* value; // value of a new controller
};

// The speed switches hold the axis speed table a new controller starts with: origin return
// 2000/20000/200 and drive speeds 1 to 4 of 1000/1000/0, 1000/5000/50, 2000/10000/100 and
// 2000/20000/150 pulses/s, pulses/s and ms.
constexpr std::array<Switch, MemorySwitches::kCount> kSwitches{{
    {"J_SPEED SEL", "1"},
    {"J_STEP1 PLUSE", "1"},
    {"J_STEP2 PLUSE", "10"},
    {"J_FUNC OUT", "PC"},
    {"COMM RES", "ON"},
    {"TRG LEV", "HI"},
    {"TRG WIDTH", "10"},
    {"LS/LEV1", "NC"},
    {"LS/LEV2", "NC"},
    {"NORG/LEV1", "NO"},
    {"NORG/LEV2", "NO"},
    {"ORG/LEV1", "NO"},
    {"ORG/LEV2", "NO"},
    {"LOST1", "0"},
    {"LOST2", "0"},
    {"SLIMIT1F", "0"},
    {"SLIMIT1R", "0"},
    {"SLIMIT2F", "0"},
    {"SLIMIT2R", "0"},
    {"CAM NO1", "0"},
    {"CAM NO2", "0"},
    {"CAM PITCH1", "0"},
    {"CAM PITCH2", "0"},
    {"ORG1 SEL", "1"},
    {"ORG2 SEL", "1"},
    {"ORG1(S)", "2000"},
    {"ORG1(F)", "20000"},
    {"ORG1(R)", "200"},
    {"ORG1(OFFSET)", "0"},
    {"ORG2(S)", "2000"},
    {"ORG2(F)", "20000"},
    {"ORG2(R)", "200"},
    {"ORG2(OFFSET)", "0"},
    {"1_SPEED1(S)", "1000"},
    {"1_SPEED1(F)", "1000"},
    {"1_SPEED1(R)", "0"},
    {"1_SPEED2(S)", "1000"},
    {"1_SPEED2(F)", "5000"},
    {"1_SPEED2(R)", "50"},
    {"1_SPEED3(S)", "2000"},
    {"1_SPEED3(F)", "10000"},
    {"1_SPEED3(R)", "100"},
    {"1_SPEED4(S)", "2000"},
    {"1_SPEED4(F)", "20000"},
    {"1_SPEED4(R)", "150"},
    {"2_SPEED1(S)", "1000"},
    {"2_SPEED1(F)", "1000"},
    {"2_SPEED1(R)", "0"},
    {"2_SPEED2(S)", "1000"},
    {"2_SPEED2(F)", "5000"},
    {"2_SPEED2(R)", "50"},
    {"2_SPEED3(S)", "2000"},
    {"2_SPEED3(F)", "10000"},
    {"2_SPEED3(R)", "100"},
    {"2_SPEED4(S)", "2000"},
    {"2_SPEED4(F)", "20000"},
    {"2_SPEED4(R)", "150"},
}};

// Switch numbers are 1-based; every accessor indexes with number - 1 only after this check, and
// the table's size is kCount, so the index always lands in range.
bool inRange(int number) { return number >= 1 && number <= MemorySwitches::kCount; }

} // namespace

// Only spaces and tabs go; newlines and other whitespace stay in the text. The output is never
// longer than the input, hence the reserve.
std::string withoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t') out.push_back(c);
    return out;
}

MemorySwitches::MemorySwitches() { reset(); }

// Clearing first leaves exactly kCount entries in table order; the constructor relies on this to
// size mValues.
void MemorySwitches::reset() {
    mValues.clear();
    for (const Switch& s : kSwitches) mValues.emplace_back(s.value);
}

std::string MemorySwitches::value(int number) const { return inRange(number) ? mValues[number - 1] : std::string(); }

// Any nonempty text is stored as given, with no blank stripping and no check against what the
// switch holds.
bool MemorySwitches::setValue(int number, std::string_view value) {
    if (!inRange(number) || value.empty()) return false;
    mValues[number - 1] = std::string(value);
    return true;
}

std::string MemorySwitches::name(int number) { return inRange(number) ? kSwitches[number - 1].name : std::string(); }

std::string MemorySwitches::defaultValue(int number) {
    return inRange(number) ? kSwitches[number - 1].value : std::string();
}

// No trailing comma: a new controller's table starts "1,1,10,PC,...".
std::string MemorySwitches::listText() const {
    std::string out;
    for (std::size_t i = 0; i < mValues.size(); ++i) {
        if (i) out.push_back(',');
        out += mValues[i];
    }
    return out;
}

bool MemorySwitches::setListText(std::string_view text) {
    const std::string bare = withoutBlanks(text);
    std::vector<std::string> values;
    std::size_t from = 0;
    // Each comma ends a field and the rest after the last comma is the final field, so empty
    // fields count: "" gives one field, "a,,b" three, and a trailing comma adds an empty one. 57
    // values need exactly 56 commas.
    for (;;) {
        const std::size_t comma = bare.find(',', from);
        values.push_back(bare.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // The count is checked before the move, so a rejected text leaves the stored table untouched.
    if (values.size() != static_cast<std::size_t>(kCount)) return false;
    mValues = std::move(values);
    return true;
}

} // namespace trelvo::sim
