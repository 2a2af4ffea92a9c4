/*
 * Hands every caller one icon, built from the resource on first call.
 */
#include "AppIcon.h"

const QIcon &appIcon()
{
    static const QIcon icon(QStringLiteral(":/resources/App.ico"));
    return icon;
}
