#pragma once

#include <exception>

class QMessageBox;

// The box "错误" that tells why start-up cannot go on.
namespace StartupErrorBox {

enum class Retry { NotOffered, Offered, Asked };

// The box with the failure's message for the user and, for a failed request,
// where and why for whoever must find out what went wrong; application
// modal, without a parent, not shown yet. The caller owns it.
QMessageBox *create(const std::exception &error, Retry offer);

// What the user answered in a closed box: Asked when "重试" was offered and
// pressed; "确定" and closing the box leave offer unchanged.
Retry answer(const QMessageBox &box, Retry offer);

// Shows the box and waits for the answer.
Retry show(const std::exception &error, Retry offer);

// The picture that stands for the program until the product's icon is set.
// Decoding it costs some milliseconds, so it is set only once a window is
// about to show it.
void useBundledIcon();

} // namespace StartupErrorBox
