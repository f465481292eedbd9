#pragma once

#include "files/file_names.h"

#include <QDir>
#include <QString>

#include <string>

// The core speaks UTF-8 std::string, the windows QString.
inline std::string toStd(const QString& s)
{
    return s.toStdString();
}

inline QString toQString(const std::string& s)
{
    return QString::fromStdString(s);
}

// A name as typed, as the full name of a file of the current folder of this moment.
inline QString fullNameHere(const QString& name)
{
    return toQString(nuxa::fullName(toStd(name), toStd(QDir::toNativeSeparators(QDir::currentPath()))));
}
