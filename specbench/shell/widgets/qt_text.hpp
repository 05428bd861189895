// Texts between the logic (std::string, UTF-8) and the Qt widgets (QString).
#pragma once

#include <QString>
#include <string>

namespace telk::specbench {

inline QString qt_text(const std::string& s) { return QString::fromStdString(s); }
inline std::string std_text(const QString& t) { return t.toStdString(); }

}  // namespace telk::specbench
