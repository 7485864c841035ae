// The blind test inside a comparison: unnamed buttons in a new order every round, answers, and the
// summary with the odds of chance.
#include "comparesession.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace velmora {

// Goes through every way to share m answers among the versions, weighs each by the number of
// orders that give it, and returns the part in which some version has at least w. With m = 2, n =
// 2 and w = 2 the shares 0+2, 1+1 and 2+0 weigh 1, 2 and 1, so the answer is 2/4 = 0.5.
double chanceOfReaching(int m, int n, int w)
{
    if (m < 0)
        return 1;
    // Kept in a double because a test may run to 30 rounds, and 30! is far beyond a 64-bit
    // integer.
    const auto factorial = [](int k) {
        double f = 1;
        for (int i = 2; i <= k; ++i)
            f *= i;
        return f;
    };
    double all = 0, reaching = 0;
    for (int x1 = 0; x1 <= m; ++x1) {
        for (int x2 = 0; x1 + x2 <= m; ++x2) {
            const int x3 = m - x1 - x2;
            // With two versions the third share has to stay empty, or the total would count three
            // choices a round.
            if (n == 2 && x3 != 0)
                continue;
            const double weight = factorial(m) / (factorial(x1) * factorial(x2) * factorial(x3));
            all += weight;
            if (std::max({x1, x2, x3}) >= w)
                reaching += weight;
        }
    }
    return all > 0 ? reaching / all : 1;
}

// Picks the listed n nearest to 1/p by ratio, not by difference, which is why logarithms are
// compared. For p = 0.03 (1 in 33) 50 is off by a factor of 1.5 and 20 by 1.67, so it says 50.
QString oddsPhrase(double p)
{
    if (p >= 0.5)
        return QStringLiteral("about half the time or more");
    static const int choices[] = {2, 3, 4, 5, 10, 20, 50, 100, 200, 500, 1000, 10000};
    int best = choices[0];
    double distance = std::fabs(std::log(best * p));
    for (int n : choices) {
        const double d = std::fabs(std::log(n * p));
        if (d < distance) {
            distance = d;
            best = n;
        }
    }
    return QStringLiteral("about 1 time in %1").arg(best);
}

// Afterwards m_buttonOrder[k] is the version behind button k. The first button is selected at
// once, so what is heard agrees with m_blindSel = 0.
void CompareSession::shuffleRound()
{
    m_buttonOrder.resize(size_t(m_picks.size()));
    for (size_t i = 0; i < m_buttonOrder.size(); ++i)
        m_buttonOrder[i] = int(i);
    // Each place, from the last down, swaps with a random place at or below it, itself included,
    // so all orders are equally likely.
    for (size_t i = m_buttonOrder.size(); i > 1; --i) {
        std::uniform_int_distribution<size_t> pick(0, i - 1);
        std::swap(m_buttonOrder[i - 1], m_buttonOrder[pick(m_random)]);
    }
    m_blindSel = 0;
    if (!m_buttonOrder.empty())
        selectVersion(m_buttonOrder[0]);
}

bool CompareSession::blindStart(int gen)
{
    if (!accepts(gen) || !m_ready || perfFirst())
        return false;
    const bool ended = m_phase == QLatin1String("ended");
    if (m_level == 3)
        setLevel(0, gen);
    m_blindOn = true;
    m_blindRounds = 6;
    m_answers.clear();
    m_blindRound = 0;
    m_blindIntro = true;
    m_blindDone = false;
    shuffleRound();
    // A test begun after the song ended would have nothing to listen to and no answers to give.
    if (ended)
        playFromMs(0);
    scheduleChanged();
    return true;
}

bool CompareSession::blindBegin(int gen)
{
    if (!accepts(gen) || !m_blindOn || !m_blindIntro)
        return false;
    m_blindIntro = false;
    // Dealt anew, so an order learned during the introduction says nothing about round 0.
    shuffleRound();
    if (m_phase == QLatin1String("ended"))
        playFromMs(0);
    scheduleChanged();
    return true;
}

// k is a button's place, not a version. Pressing works during the introduction and after the last
// round too.
bool CompareSession::blindPress(int k, int gen)
{
    if (!accepts(gen) || !m_blindOn || k < 0 || k >= int(m_buttonOrder.size()))
        return false;
    m_blindSel = k;
    selectVersion(m_buttonOrder[size_t(k)]);
    scheduleChanged();
    return true;
}

// The caller names the round it answers. If an answer to round 2 arrives twice, the first moves
// m_blindRound to 3 and the second is refused instead of counting for round 3.
bool CompareSession::blindAnswer(int round, bool noDiff, int gen)
{
    if (!accepts(gen) || !m_blindOn || m_blindIntro || m_blindDone || round != m_blindRound || m_buttonOrder.empty())
        return false;
    m_answers.push_back(noDiff ? -1 : m_buttonOrder[size_t(m_blindSel)]);
    m_blindRound = int(m_answers.size());
    if (m_blindRound < m_blindRounds)
        shuffleRound();
    else
        m_blindDone = true;
    scheduleChanged();
    return true;
}

// Keeps the answers so far and adds six rounds, from 6 up to 30, where the next call is refused.
bool CompareSession::blindMore(int gen)
{
    if (!accepts(gen) || !m_blindOn || m_blindRounds > 29)
        return false;
    m_blindDone = false;
    m_blindRounds += 6;
    shuffleRound();
    scheduleChanged();
    return true;
}

bool CompareSession::blindStop(int gen)
{
    if (!accepts(gen) || !m_blindOn)
        return false;
    m_blindDone = m_blindOn = m_blindIntro = false;
    scheduleChanged();
    return true;
}

// Counts the answers per version and judges only the leader.
QString CompareSession::blindSummary() const
{
    if (!m_blindDone)
        return {};
    const int n = int(m_picks.size());
    int counts[3] = {0, 0, 0};
    int d = 0;
    for (int a : m_answers) {
        if (a < 0)
            ++d;
        else if (a < 3)
            ++counts[a];
    }
    // Rounds without a heard difference are left out of the odds.
    const int m = int(m_answers.size()) - d;
    QStringList labels;
    for (int i = 0; i < n && i < 3; ++i)
        labels << m_picks.at(i).toMap().value(QStringLiteral("label")).toString();
    QStringList lines;
    for (int i = 0; i < n && i < 3; ++i) {
        // Two versions of one label are told apart by the longer name the page gave them.
        const QString name = m_picks.at(i).toMap().value(QStringLiteral("name")).toString();
        const bool twin = labels.count(labels.at(i)) > 1 && !name.isEmpty();
        lines << QStringLiteral("%1 (%2): chosen %3 %4")
                     .arg(QChar(65 + i))
                     .arg(twin ? name : labels.at(i))
                     .arg(counts[i])
                     .arg(counts[i] == 1 ? QStringLiteral("time") : QStringLiteral("times"));
    }
    if (d > 0)
        lines << QStringLiteral("No difference: %1 %2").arg(d).arg(d == 1 ? QStringLiteral("round") : QStringLiteral("rounds"));
    QString verdict;
    if (m == 0) {
        verdict = QStringLiteral("You heard no difference in any round.");
    } else {
        int w = 0;
        for (int i = 0; i < n && i < 3; ++i)
            w = std::max(w, counts[i]);
        int leaders = 0, leader = 0;
        for (int i = 0; i < n && i < 3; ++i)
            if (counts[i] == w) {
                ++leaders;
                leader = i;
            }
        // A shared lead, such as 3 and 3, gets no odds.
        if (leaders > 1) {
            verdict = QStringLiteral("No version stood out.");
        } else {
            const double p = chanceOfReaching(m, n, w);
            const double expected = std::round(double(m) / n * 10.0) / 10.0;
            verdict = QStringLiteral("You chose %1 in %2 of %3 rounds where you heard a difference. ")
                          .arg(QChar(65 + leader))
                          .arg(w)
                          .arg(m)
                      + QStringLiteral("Chance alone would give about %1, and would reach %2 %3.")
                            .arg(QString::number(expected, 'g', 4))
                            .arg(w)
                            .arg(oddsPhrase(p));
            // With two versions, 5 of 6 gives p = 14/64 = 0.22 and counts as chance, while 6 of 6
            // gives 2/64 = 0.03 and counts as unlikely. Between 0.05 and 0.2 no remark is added.
            if (p > 0.2)
                verdict += QStringLiteral(" That is well within what chance does, so no clear preference yet.");
            else if (p <= 0.05)
                verdict += QStringLiteral(" That is unlikely to be chance alone.");
        }
    }
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + verdict;
}

} // namespace velmora
