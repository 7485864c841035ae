#include "records/significantwords.h"

#include "common/textfold.h"

namespace velmora::mb {

QSet<QString> significantWords(const QString &name)
{
    QSet<QString> words;
    const QByteArray utf8 = name.toUtf8();
    for (const std::string &word : textfold::foldedWords(std::string_view(utf8.constData(), size_t(utf8.size())))) {
        const QString text = QString::fromUtf8(word.data(), qsizetype(word.size()));
        if (text.toUcs4().size() > 3)
            words.insert(text);
    }
    return words;
}

} // namespace velmora::mb
