// UFAbout: the About box, naming the product and its version, with a link to
// the product's web page.
#pragma once

#include <string>

#include "platform/web_page.h"
#include "ui/forms/form.h"

namespace corvane::ui {

using namespace corvane::forms;

// The address of the product's web page (a build setting), shown by the
// About box and opened by "Visit Tarnwell".
std::string ProductWebPage();

// The box shown when the web page could not be opened; `withAddress` adds a
// second line with the address to visit by hand.
void TellBrowserFailed(MessageBoxes& boxes, WindowHandle owner, bool withAddress);

class TFAbout : public TForm {
public:
    TFAbout(TApplication& application, TForm* owner);

    // Opens the web page; set by the caller when it differs from the desktop's.
    WebPageOpener* FWebOpener = &SystemWebPageOpener();

    TLabel Label1{"Label1"};
    TLabel Label3{"Label3"};
    TButton Bok{"Bok"};

private:
    void BokClick();
    void Label3Click();
};

}  // namespace corvane::ui
