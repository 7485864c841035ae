// Tag texts and text files in the encodings players and rippers wrote them in, turned back into
// what was meant; and a few text tests the scanner shares. All pure and callable from any thread.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora::scan {

// Script classes and hints: 0 none, 1 Latin, 2 Greek, 3 Cyrillic, 4 Hebrew, 5 Arabic, 6 Thai,
// 7 Chinese, Japanese and Korean.
enum Script { NoScript = 0, Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Cjk };

// Class of one UTF-16 code unit.
int scriptClass(char16_t unit);

// The script hint a user-interface language gives ("el" 2, "ru" 3, ...; 0 for the rest).
int scriptHintForLanguage(const QString &language);

// The hint of the system locale's language, worked out once.
int systemScriptHint();

// Higher means more like natural text; the judge between readings of the same bytes.
double naturalnessScore(const QString &text, int hint);

// One tag text repaired: UTF-8 read as Latin-1, legacy code pages read as Latin-1, UTF-8 Greek or
// Cyrillic read through CP1253/CP1251. The reading that reads most naturally wins; a text that
// reads well already is kept. A hint of 0 or 1 falls back to the system locale's language.
QString repairTagText(const QString &text, int hint);
// The same with the locale's hint given (what the system locale would give).
QString repairTagText(const QString &text, int hint, int localeHint);

// Text with letters of a script above U+00FF that are really UTF-8 or Western bytes read through
// CP1253 or CP1251, turned back; anything else unchanged.
QString repairMisreadScript(const QString &text);

// Some word holds a few letters of the script among more letters of no script, at least one of
// them no Latin look-alike: Western text read through a Greek or Cyrillic code page.
bool hasStrayScriptLetters(const QString &text, int script);

// The bytes of a cue sheet or text file as text: byte-order marks, UTF-16 without mark, UTF-8,
// else the Latin-1 reading repaired.
QString decodeTextBytes(const QByteArray &bytes);
QString decodeTextBytes(const QByteArray &bytes, int localeHint);

// The script most letters of a text are in (at least half of them), else 0. Accented Latin letters
// count as letters of no script, so they never decide.
int dominantScript(const QString &text);

// Damaged beyond use: control characters, or question marks where letters were lost.
bool looksGarbled(const QString &text);

// Web and e-mail addresses (download sites' watermarks) removed with the brackets and separators
// around them.
QString stripWebAddresses(const QString &text);

} // namespace velmora::scan
