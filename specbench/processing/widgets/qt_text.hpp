// Text between the processing windows' logic (std::string) and their Qt widgets (QString).
#pragma once

#include <QString>
#include <string>

namespace telk::specbench {

inline QString to_qtext(const std::string& s) { return QString::fromStdString(s); }
inline std::string from_qtext(const QString& q) { return q.toStdString(); }

}  // namespace telk::specbench
