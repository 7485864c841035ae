// A mixtape has no sleeve of its own: the look's commit gives it a drawn cassette with its name
// handwritten on the label, in one of ten looks chosen from the name. The picture is saved once in
// the covers folder's root under a name made from the text and the drawing's version, and reused.
#pragma once
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

class QFont;
class QPainter;

namespace velmora {

// The drawing's version; a new one gives every mixtape a new file.
constexpr int cassetteDrawingVersion = 3;

// The sleeve of text in coversFolder (drawn now unless it is already there); empty when it could
// not be drawn or saved.
QString renderCassetteSleeve(const QString &text, const QString &coversFolder);
// coversFolder + "/cassette-" + 16 hex digits of the text's SHA-1 + "-v3.png".
QString cassetteSleevePath(const QString &text, const QString &coversFolder);
// 0..9: 0-4 the beige cassette, 5-9 the black one; look % 5 turns the hue by 72 degrees a step.
int cassetteLook(const QString &text);

// Breaks text at spaces into lines of at most maxWidth; lines is written only when they all fit,
// one line height each, into maxHeight.
bool fitCassetteLines(const QString &text, const QFont &font, QStringList &lines, qreal maxWidth, qreal maxHeight);
// Draws the lines centred in box, each glyph turned and lifted a little by the jitter state.
void drawCassetteLines(QPainter &painter, const QRectF &box, const QStringList &lines, const QFont &font,
                       std::uint32_t &state);

// Hands the drawer to the look's commit.
void installCassetteSleeves();

} // namespace velmora
