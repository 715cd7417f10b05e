// Our title picture (256x240, 256 colours) and window icon, drawn in code.
#pragma once

#include <QIcon>
#include <QImage>

QImage MakeTitleImage();
QIcon MakeWindowIcon();
