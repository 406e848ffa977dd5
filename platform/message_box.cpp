/*
 * Implements message boxes for a terminal and for scripted tests. The terminal Show gets the box's
 * choices from ChoicesOf and prints the caption and the text made by TerminalText. For a box with
 * more than one choice, it keeps prompting and reading lines through ReadAnswerLine until one
 * names a choice; when the input ends, it returns the first choice. The scripted Show records
 * every request and hands out queued answers in order, then the fallback once the queue is empty.
 */
#include "platform/message_box.h"

#include <cctype>

namespace corvane {

namespace {

struct Choice {
    const char* word;
    MessageBoxAnswer answer;
};

// The choices a box offers; the first is the one the end of the input picks.
std::vector<Choice> ChoicesOf(MessageBoxButtons buttons) {
    switch (buttons) {
        case MessageBoxButtons::Ok: return {{"ok", MessageBoxAnswer::Ok}};
        case MessageBoxButtons::OkCancel: return {{"cancel", MessageBoxAnswer::Cancel}, {"ok", MessageBoxAnswer::Ok}};
        case MessageBoxButtons::YesNo: return {{"no", MessageBoxAnswer::No}, {"yes", MessageBoxAnswer::Yes}};
        case MessageBoxButtons::YesNoCancel:
            return {{"cancel", MessageBoxAnswer::Cancel}, {"yes", MessageBoxAnswer::Yes}, {"no", MessageBoxAnswer::No}};
    }
    // Reached only for a value outside the enum; it is treated as a plain Ok box.
    return {{"ok", MessageBoxAnswer::Ok}};
}

// Terminal text: CR LF becomes the terminal's line end.
std::string TerminalText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR that is directly followed by LF is dropped, so "a\r\nb" becomes "a\nb", while
        // a lone CR is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

bool ReadAnswerLine(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        // All whitespace is dropped and letters are lowercased, so " Y e s" reads as "yes".
        if (!std::isspace(c)) line += static_cast<char>(std::tolower(c));
    }
    // A last line without a newline still counts; false only when the input ends with nothing
    // read.
    return c != EOF || !line.empty();
}

}  // namespace

MessageBoxAnswer TerminalMessageBoxes::Show(const MessageBoxRequest& request) {
    const std::vector<Choice> choices = ChoicesOf(request.buttons);
    std::fprintf(out_, "%s: %s\n", request.caption.c_str(), TerminalText(request.text).c_str());
    // An Ok-only box reads no input.
    if (choices.size() == 1) return choices.front().answer;
    std::string prompt;
    for (const Choice& choice : choices) prompt += std::string(prompt.empty() ? "" : "/") + choice.word;
    for (;;) {
        std::fprintf(out_, "[%s] ", prompt.c_str());
        std::fflush(out_);
        std::string line;
        if (!ReadAnswerLine(in_, line)) {
            std::fputc('\n', out_);
            return choices.front().answer;
        }
        for (const Choice& choice : choices) {
            const std::string word = choice.word;
            // The full word or its first letter matches ("y" picks yes); an empty line matches
            // nothing and re-prompts.
            if (!line.empty() && (line == word || line == word.substr(0, 1))) return choice.answer;
        }
    }
}

MessageBoxAnswer ScriptedMessageBoxes::Show(const MessageBoxRequest& request) {
    // Recorded even when the script is empty and the fallback answers.
    shown_.push_back(request);
    if (script_.empty()) return fallback_;
    const MessageBoxAnswer answer = script_.front();
    script_.pop_front();
    return answer;
}

}  // namespace corvane
