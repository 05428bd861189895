// Text between the logic's std::string and Qt's QString (bytes taken as UTF-8).
#pragma once

#include <QString>

#include <string>

namespace telk::imagebench {

inline QString to_qstring(const std::string& text) { return QString::fromStdString(text); }
inline std::string from_qstring(const QString& text) { return text.toStdString(); }

}  // namespace telk::imagebench
