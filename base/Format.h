#pragma once
#include <QString>
#include <QStringList>

// printf-style formatting limited to what the program's texts use: %d takes an
// int, %s takes a text, %% is a percent sign. Arguments are taken in order.
namespace fmt_detail {
struct Arg {
  Arg(int n) : text(QString::number(n)) {}
  Arg(const QString& s) : text(s) {}
  Arg(const char* s) : text(QString::fromUtf8(s)) {}
  QString text;
};
QString Apply(const QString& pattern, const QList<Arg>& args);
}  // namespace fmt_detail

template <class... A>
QString Format(const QString& pattern, const A&... args) {
  return fmt_detail::Apply(pattern, {fmt_detail::Arg(args)...});
}
