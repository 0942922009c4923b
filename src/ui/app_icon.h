// The tool's icon, drawn in code: a DMX node with its five-pin socket.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace varnok {

QPixmap VarnokIconPixmap(int size);  // square, `size` pixels
QIcon VarnokIcon();                  // 16 and 32 pixel forms

}  // namespace varnok
