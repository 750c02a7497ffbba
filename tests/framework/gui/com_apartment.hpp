// Puts gui_app's UI thread into a multithreaded COM apartment before the
// application is built, as a host that set COM up first would: WebView2 then
// cannot run there. Does nothing where there is no COM.
#pragma once

void enter_multithreaded_apartment();
