// The library's search key: the fold behind Library::fold, kept free of the Library object so the
// scanner's text helpers can use it on any thread.
#pragma once
#include <QtCore/QString>

namespace velmora {

// Lower case, canonical decomposition, a few letters spelled out (ß ss, æ ae, œ oe, þ th, ð/đ d,
// ø o, ħ h, ı i, ł l, ς σ) and the combining marks U+0300..U+036F dropped; everything else kept.
QString searchFold(const QString &text);

// The artist key: the part before a ';' (when not first), folded, one leading article dropped
// ("the ", "los ", ... "a "), then only letters and digits kept with single blanks between runs.
QString sortKey(const QString &name);

} // namespace velmora
