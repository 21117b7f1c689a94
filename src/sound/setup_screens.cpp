// soundKitSetup: the kit's configuration dialogue on the 80 x 25 colour text screen. Each
// question is a framed list on a blue backdrop with a highlighted bar; "Other" opens a small
// entry box. The screen and the cursor the show had are put back when the dialogue ends.
//
// Keys: Up and Down move the bar, Enter confirms. Esc in a list cancels that question and all
// later ones (what was confirmed stays set); Esc in an entry abandons only the entry, leaving the
// setting as it was, and the dialogue goes on. Backspace deletes the last digit of an entry.

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "sound/devices/cards.h"
#include "sound/kit.h"
#include "sound/kit_state.h"

namespace sound {

namespace {

constexpr std::string_view title = "MIDAS Sound System v0.40a configuration";
constexpr std::string_view helpLine = "Use arrows to select, Enter to confirm or Esc to cancel";
constexpr std::string_view otherChoice = "Other";

// Text attributes: background colour in the high nibble, foreground in the low one.
constexpr std::uint8_t backdropAttr = 0x17;  // light grey shading on blue
constexpr std::uint8_t barAttr = 0x70;       // black on light grey: title and help lines
constexpr std::uint8_t boxAttr = 0x70;       // black on light grey
constexpr std::uint8_t boxTitleAttr = 0x74;  // red on light grey
constexpr std::uint8_t selectedAttr = 0x1F;  // white on blue
constexpr std::uint8_t fieldAttr = 0x1F;     // white on blue
constexpr std::uint8_t shadowAttr = 0x08;    // dark grey on black, the characters kept

// Code page 437 drawing characters.
constexpr std::uint8_t shade = 0xB0;
constexpr std::uint8_t frameTopLeft = 0xC9, frameTopRight = 0xBB;
constexpr std::uint8_t frameBottomLeft = 0xC8, frameBottomRight = 0xBC;
constexpr std::uint8_t frameHorizontal = 0xCD, frameVertical = 0xBA;

constexpr int portDigits = 3;  // hexadecimal
constexpr int rateDigits = 5;  // decimal
constexpr unsigned rateLimitHz = 65536;

void putCell(int column, int row, std::uint8_t code, std::uint8_t attr) {
    auto& text = machine::current().text;
    const auto at = static_cast<std::size_t>((row * machine::textColumns + column) * 2);
    text[at] = code;
    text[at + 1] = attr;
}

void putText(int column, int row, std::string_view s, std::uint8_t attr) {
    for (std::size_t i = 0; i < s.size(); ++i)
        putCell(column + static_cast<int>(i), row, static_cast<std::uint8_t>(s[i]), attr);
}

void putCentred(int row, std::string_view s, std::uint8_t attr) {
    putText((machine::textColumns - static_cast<int>(s.size())) / 2, row, s, attr);
}

void drawBackdrop() {
    for (int row = 0; row < machine::textRows; ++row)
        for (int column = 0; column < machine::textColumns; ++column)
            putCell(column, row, shade, backdropAttr);
    for (int column = 0; column < machine::textColumns; ++column) {
        putCell(column, 0, ' ', barAttr);
        putCell(column, machine::textRows - 1, ' ', barAttr);
    }
    putCentred(0, title, barAttr);
    putCentred(machine::textRows - 1, helpLine, barAttr);
}

void shadowCell(int column, int row) {
    if (column >= machine::textColumns || row >= machine::textRows) return;
    auto& text = machine::current().text;
    text[static_cast<std::size_t>((row * machine::textColumns + column) * 2 + 1)] = shadowAttr;
}

struct Box {
    int left, top, width, height;
};

// A box centred between the title and help lines, framed, titled and casting a shadow.
Box drawBox(int width, int height, std::string_view boxTitle) {
    const Box box{(machine::textColumns - width) / 2, (machine::textRows - height) / 2, width,
                  height};
    const int right = box.left + width - 1, bottom = box.top + height - 1;
    for (int row = box.top; row <= bottom; ++row)
        for (int column = box.left; column <= right; ++column) {
            const bool edgeRow = row == box.top || row == bottom;
            const bool edgeColumn = column == box.left || column == right;
            std::uint8_t code = ' ';
            if (edgeRow && edgeColumn)
                code = row == box.top ? (column == box.left ? frameTopLeft : frameTopRight)
                                      : (column == box.left ? frameBottomLeft : frameBottomRight);
            else if (edgeRow)
                code = frameHorizontal;
            else if (edgeColumn)
                code = frameVertical;
            putCell(column, row, code, boxAttr);
        }
    if (!boxTitle.empty()) {
        // Appended, not " " + title: GCC 12 at -O3 warns (wrongly) about the insert that makes.
        std::string framedTitle = " ";
        framedTitle.append(boxTitle).append(" ");
        putText(box.left + (width - static_cast<int>(framedTitle.size())) / 2, box.top, framedTitle,
                boxTitleAttr);
    }
    for (int row = box.top + 1; row <= bottom + 1; ++row) {
        shadowCell(right + 1, row);
        shadowCell(right + 2, row);
    }
    for (int column = box.left + 2; column <= right + 2; ++column) shadowCell(column, bottom + 1);
    return box;
}

void drawList(std::string_view question, const std::vector<std::string>& choices, int selected) {
    std::size_t widest = question.size() + 2;
    for (const std::string& c : choices) widest = std::max(widest, c.size());
    const int innerWidth = static_cast<int>(widest) + 4;
    drawBackdrop();
    const Box box = drawBox(innerWidth + 2, static_cast<int>(choices.size()) + 4, question);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const int row = box.top + 2 + static_cast<int>(i);
        const bool isSelected = static_cast<int>(i) == selected;
        const std::uint8_t attr = isSelected ? selectedAttr : boxAttr;
        for (int column = 0; column < innerWidth; ++column)
            putCell(box.left + 1 + column, row, ' ', attr);
        putText(box.left + 3, row, choices[i], attr);
    }
}

// The index of the confirmed choice, or nothing when Esc cancelled the question.
std::optional<int> askList(std::string_view question, const std::vector<std::string>& choices,
                           int preselected) {
    machine::setCursorVisible(false);
    int selected = std::clamp(preselected, 0, static_cast<int>(choices.size()) - 1);
    while (true) {
        drawList(question, choices, selected);
        switch (machine::readKey()) {
            case machine::Key::Up:
                selected = std::max(selected - 1, 0);
                break;
            case machine::Key::Down:
                selected = std::min(selected + 1, static_cast<int>(choices.size()) - 1);
                break;
            case machine::Key::Enter:
                return selected;
            case machine::Key::Escape:
                return std::nullopt;
            default:
                break;
        }
    }
}

void drawEntry(std::string_view prompt, const std::string& digits, int maxDigits) {
    const int width = static_cast<int>(prompt.size()) + 6;
    const Box box = drawBox(width, 6, {});
    putText(box.left + 3, box.top + 2, prompt, boxAttr);
    const int fieldLeft = box.left + (width - (maxDigits + 1)) / 2;
    for (int i = 0; i <= maxDigits; ++i) putCell(fieldLeft + i, box.top + 3, ' ', fieldAttr);
    putText(fieldLeft, box.top + 3, digits, fieldAttr);
    machine::setCursorPosition(fieldLeft + static_cast<int>(digits.size()), box.top + 3);
    machine::setCursorVisible(true);
}

int digitValue(char c, int base) {
    const int value = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : base;
    return value < base ? value : -1;
}

unsigned valueOf(const std::string& digits, int base) {
    unsigned value = 0;
    for (char c : digits)
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(c, base));
    return value;
}

// A number typed in base, up to maxDigits digits and below limit; nothing when the entry was
// abandoned with Esc or confirmed empty.
std::optional<unsigned> askEntry(std::string_view prompt, int maxDigits, int base, unsigned limit) {
    std::string digits;
    while (true) {
        drawEntry(prompt, digits, maxDigits);
        const machine::Key key = machine::readKey();
        if (key == machine::Key::Enter) {
            machine::setCursorVisible(false);
            if (digits.empty()) return std::nullopt;
            return valueOf(digits, base);
        }
        if (key == machine::Key::Escape) {
            machine::setCursorVisible(false);
            return std::nullopt;
        }
        if (key == machine::Key::Backspace) {
            if (!digits.empty()) digits.pop_back();
            continue;
        }
        const char c = machine::keyChar(key);
        if (c == 0 || digitValue(c, base) < 0 || static_cast<int>(digits.size()) >= maxDigits)
            continue;
        const std::string longer = digits + c;
        if (valueOf(longer, base) < limit) digits = longer;
    }
}

template <typename T, std::size_t N>
int indexIn(const std::array<T, N>& values, int value, int otherwise) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? otherwise : static_cast<int>(it - values.begin());
}

std::string hexPort(std::uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "%Xh", port);
    return text;
}

bool askCard(KitSettings& settings) {
    std::vector<std::string> names;
    for (const cards::CardType& card : cards::cardTypes) names.emplace_back(card.name);
    const int current = settings.cardType.value_or(detectCardType(*machine::current().audio));
    const auto chosen = askList("Select Sound Card", names, current);
    if (!chosen) return false;
    settings.cardType = *chosen;
    return true;
}

bool askPort(KitSettings& settings, const cards::Device& device) {
    std::vector<std::string> choices;
    for (std::uint16_t port : device.ports) choices.push_back(hexPort(port));
    choices.emplace_back(otherChoice);
    const std::uint16_t current = settings.port.value_or(device.detectedPort);
    const auto found = std::find(device.ports.begin(), device.ports.end(), current);
    const int preselected = static_cast<int>(found - device.ports.begin());
    const auto chosen = askList("Select Sound Card I/O Port Address", choices, preselected);
    if (!chosen) return false;
    if (*chosen < static_cast<int>(device.ports.size())) {
        settings.port = device.ports[static_cast<std::size_t>(*chosen)];
    } else if (const auto typed = askEntry("Enter Sound Card I/O Port Address (in HEXADECIMAL)",
                                           portDigits, 16, 1u << (4 * portDigits))) {
        settings.port = static_cast<std::uint16_t>(*typed);
    }
    return true;
}

template <std::size_t N>
bool askNumber(std::string_view question, const std::array<int, N>& values,
               std::optional<int>& setting, int detected) {
    std::vector<std::string> choices;
    for (int v : values) choices.push_back(std::to_string(v));
    const auto chosen = askList(question, choices, indexIn(values, setting.value_or(detected), 0));
    if (!chosen) return false;
    setting = values[static_cast<std::size_t>(*chosen)];
    return true;
}

bool askRate(KitSettings& settings) {
    std::vector<std::string> choices;
    for (int rate : cards::rateChoicesHz) choices.push_back(std::to_string(rate) + "Hz");
    choices.emplace_back(otherChoice);
    const int other = static_cast<int>(cards::rateChoicesHz.size());
    const auto chosen = askList("Select mixing rate", choices,
                                indexIn(cards::rateChoicesHz, settings.mixingRateHz, other));
    if (!chosen) return false;
    if (*chosen < other)
        settings.mixingRateHz = cards::rateChoicesHz[static_cast<std::size_t>(*chosen)];
    else if (const auto typed =
                 askEntry("Enter Mixing Rate (in DECIMAL)", rateDigits, 10, rateLimitHz))
        settings.mixingRateHz = static_cast<int>(*typed);
    return true;
}

bool askOutputMode(KitSettings& settings, const cards::CardType& card) {
    std::vector<cards::OutputMode> modes;
    for (int m = 0; m < cards::outputModeCount; ++m)
        if (cards::supports(card, cards::OutputMode(m))) modes.push_back(cards::OutputMode(m));
    if (modes.size() < 2) return true;
    const cards::OutputMode current =
        settings.outputMode && cards::supports(card, *settings.outputMode) ? *settings.outputMode
                                                                           : cards::bestMode(card);
    std::vector<std::string> choices;
    for (cards::OutputMode m : modes)
        choices.emplace_back(cards::outputModes[static_cast<std::size_t>(m)].name);
    const auto preselected = std::find(modes.begin(), modes.end(), current) - modes.begin();
    const auto chosen = askList("Select output mode", choices, static_cast<int>(preselected));
    if (!chosen) return false;
    settings.outputMode = modes[static_cast<std::size_t>(*chosen)];
    return true;
}

// The questions in order, each only when the chosen card needs it; false once one is cancelled.
bool askQuestions(KitSettings& settings) {
    if (!askCard(settings)) return false;
    const cards::CardType& card = cards::cardTypes[static_cast<std::size_t>(*settings.cardType)];
    const cards::Device& device = cards::deviceOf(card);
    if (device.asksHardware) {
        if (!askPort(settings, device)) return false;
        if (!askNumber("Select Sound Card IRQ Number", cards::irqChoices, settings.irq,
                       device.detectedIrq))
            return false;
        if (!askNumber("Select Sound Card DMA Channel Number", cards::dmaChoices, settings.dma,
                       device.detectedDma))
            return false;
    }
    if (device.asksRate && !askRate(settings)) return false;
    return askOutputMode(settings, card);
}

// Holds the keyboard for the dialogue (Esc is its key, not a request to quit) and puts the text
// screen and the cursor back afterwards, however the dialogue ends.
class DialogueScope {
  public:
    DialogueScope()
        : machine_(machine::current()), savedText_(machine_.text), savedCursor_(machine_.cursor) {
        machine_.setDialogueActive(true);
    }
    ~DialogueScope() {
        machine_.setDialogueActive(false);
        machine_.text = savedText_;
        machine_.cursor = savedCursor_;
    }
    DialogueScope(const DialogueScope&) = delete;
    DialogueScope& operator=(const DialogueScope&) = delete;

  private:
    machine::Machine& machine_;
    std::array<std::uint8_t, machine::textPageBytes> savedText_;
    machine::TextCursor savedCursor_;
};

}  // namespace

int soundKitSetup() {
    DialogueScope dialogue;
    return askQuestions(kitSettings()) ? 1 : 0;
}

}  // namespace sound
