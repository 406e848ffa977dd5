/*
 * Shows the form layer's message boxes and file dialogs as modal Qt dialogs. Each dialog is
 * parented to the widget whose window matches the request's owner handle, or has no parent when no
 * widget matches. Show maps the requested button set to Qt standard buttons and maps the clicked
 * button back to an answer. Run converts the form filter to Qt's format and returns the chosen
 * path as UTF-8, or nothing when no path is chosen.
 */
#include "ui/qt/qt_platform_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/qt/qt_backend.h"

namespace corvane::ui::qt {

namespace {

// Passes the explicit size, so the whole string is converted, including any bytes after an
// embedded null.
QString Text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QMessageBox::Icon IconOf(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Information: return QMessageBox::Information;
        case MessageBoxIcon::Question: return QMessageBox::Question;
        case MessageBoxIcon::Warning: return QMessageBox::Warning;
        case MessageBoxIcon::Error: return QMessageBox::Critical;
        case MessageBoxIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageBoxAnswer QtMessageBoxes::Show(const MessageBoxRequest& request) {
    QString text = Text(request.text);
    // Text in the form layer may use CRLF line breaks; each one becomes a single newline before Qt
    // lays out the text.
    text.replace("\r\n", "\n");
    // NoButton starts the box with no buttons, so only the ones added below from the choice table
    // appear.
    QMessageBox box(IconOf(request.icon), Text(request.caption), text, QMessageBox::NoButton,
                    WidgetOfHandle(request.owner));
    struct Choice {
        QMessageBox::StandardButton button;
        MessageBoxAnswer answer;
    };
    std::vector<Choice> choices;
    switch (request.buttons) {
        case MessageBoxButtons::Ok: choices = {{QMessageBox::Ok, MessageBoxAnswer::Ok}}; break;
        case MessageBoxButtons::OkCancel:
            choices = {{QMessageBox::Ok, MessageBoxAnswer::Ok}, {QMessageBox::Cancel, MessageBoxAnswer::Cancel}};
            break;
        case MessageBoxButtons::YesNo:
            choices = {{QMessageBox::Yes, MessageBoxAnswer::Yes}, {QMessageBox::No, MessageBoxAnswer::No}};
            break;
        case MessageBoxButtons::YesNoCancel:
            choices = {{QMessageBox::Yes, MessageBoxAnswer::Yes},
                       {QMessageBox::No, MessageBoxAnswer::No},
                       {QMessageBox::Cancel, MessageBoxAnswer::Cancel}};
            break;
    }
    for (const Choice& c : choices) box.addButton(c.button);
    // Because the buttons were added as standard buttons, exec returns the standard button value
    // of the one clicked.
    const auto clicked = QMessageBox::StandardButton(box.exec());
    for (const Choice& c : choices)
        if (c.button == clicked) return c.answer;
    // Closed without a button: the safe answer, the last one offered.
    return choices.back().answer;
}

// Splits on '|' into description and pattern pairs, and turns ';' inside patterns into spaces. For
// example, "Text|*.txt;*.log|All|*" gives "Text (*.txt *.log);;All (*)". A final description with
// no patterns is dropped, and an empty filter gives "".
std::string QtFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar; (bar = filter.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(filter.substr(start, bar - start));
    parts.push_back(filter.substr(start));
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        out += (out.empty() ? "" : ";;") + parts[i] + " (" + patterns + ")";
    }
    return out;
}

std::optional<std::string> QtFileDialogs::Run(const forms::FileDialogRequest& request) {
    QWidget* owner = WidgetOfHandle(request.owner);
    const QString filter = Text(QtFilter(request.filter));
    // The save dialog does not ask before replacing a file.
    const QString path =
        request.save ? QFileDialog::getSaveFileName(owner, Text(request.title), Text(request.fileName), filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite)
                     : QFileDialog::getOpenFileName(owner, Text(request.title), Text(request.fileName), filter);
    // An empty path means the dialog was cancelled or closed.
    if (path.isEmpty()) return std::nullopt;
    return path.toUtf8().toStdString();
}

}  // namespace corvane::ui::qt
