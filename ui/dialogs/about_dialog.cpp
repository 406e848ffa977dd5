/*
 * Builds the about form: a bold title, a blue link-style label showing the product's web page and
 * an OK button that closes the form. Clicking the label asks the form's web opener to open that
 * page, with the form's window as owner. When the opener reports failure, TellBrowserFailed shows
 * a warning box through the application's message boxes, adding the address to the text only if
 * asked.
 */
#include "ui/dialogs/about_dialog.h"

#include "ui/dialogs/dialog_layout.h"
#include "ui/dialogs/profile_messages.h"

namespace corvane::ui {

std::string ProductWebPage() { return CORVANE_WEB_PAGE; }

// Label3Click passes withAddress as false, since its label already shows the address.
void TellBrowserFailed(MessageBoxes& boxes, WindowHandle owner, bool withAddress) {
    MessageBoxRequest request;
    request.owner = owner;
    request.caption = kMessageCaption;
    request.text = "Error: can't start Web-browser.";
    if (withAddress) request.text += "\r\nVisit to " + ProductWebPage();
    request.icon = MessageBoxIcon::Warning;
    request.buttons = MessageBoxButtons::Ok;
    boxes.Show(request);
}

TFAbout::TFAbout(TApplication& application, TForm* owner) : TForm("FAbout", application, owner) {
    // Sets the caption and a size of 399 by 132.
    SetUpAuxiliaryForm(*this, "About", 399, 132);

    Label1.SetBounds(40, 14, 319, 21);
    Label1.SetCaption("Corvane for Adobe Premiere 2.45");
    Label1.SetFont(DialogFont(17, true));
    Label3.SetBounds(24, 68, 362, 17);
    Label3.SetCaption(ProductWebPage());
    Label3.SetFont(DialogFont(15, true, clBlue));
    Label3.SetCursor(TCursor::HandPoint);
    Bok.SetBounds(156, 96, 92, 26);
    Bok.SetCaption("OK");
    Bok.SetFont(DialogFont(15));
    PlaceInTabOrder(*this, {&Label1, &Label3, &Bok});

    Bok.OnClick = [this](TControl&) { BokClick(); };
    Label3.OnClick = [this](TControl&) { Label3Click(); };
}

void TFAbout::BokClick() { Close(); }

void TFAbout::Label3Click() {
    // Only a false result from the opener leads to the warning box.
    if (!FWebOpener->Open(ProductWebPage(), Handle())) TellBrowserFailed(Application().Boxes(), Handle(), false);
}

}  // namespace corvane::ui
