#pragma once

#include <exception>

// The box "错误" that tells why start-up cannot go on.
namespace StartupErrorBox {

enum class Retry { NotOffered, Offered, Asked };

// Shows the failure's message for the user and, for a failed request, where
// and why for whoever must find out what went wrong. With "重试" offered,
// returns Asked when the user pressed it; "确定" and closing the box return
// offer unchanged.
Retry show(const std::exception &error, Retry offer);

// The picture that stands for the program until the product's icon is set.
// Decoding it costs some milliseconds, so it is set only once a window is
// about to show it.
void useBundledIcon();

} // namespace StartupErrorBox
