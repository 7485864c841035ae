#include "dstencoder.h"

#include <algorithm>
#include <cstdlib>

namespace velmora::test {

namespace {

constexpr int kFilterPrediction[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
constexpr int kTablePrediction[3][3] = {{-1, 0, 0}, {-2, 1, 0}, {-3, 3, -1}};

int width(unsigned x)
{
    int y = 0;
    while ((1u << y) <= x && y < 31)
        ++y;
    return y;
}

struct BitWriter
{
    std::vector<int> bits;
    void put(unsigned v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back(int((v >> i) & 1));
    }
    void rice(int v, int m)
    {
        const int magnitude = std::abs(v);
        for (int i = 0; i < (magnitude >> m); ++i)
            bits.push_back(0);
        bits.push_back(1);
        put(unsigned(magnitude & ((1 << m) - 1)), m);
        if (magnitude != 0)
            bits.push_back(v < 0 ? 1 : 0);
    }
};

struct ArithmeticEncoder
{
    unsigned a = 4095;
    size_t p = 0;
    std::vector<int> code = std::vector<int>(13, 0);

    void add(unsigned value)
    {
        int carry = 0;
        for (int b = 0; b < 13; ++b) {
            const size_t pos = p + 12 - b;
            const int s = code[pos] + int((value >> b) & 1) + carry;
            code[pos] = s & 1;
            carry = s >> 1;
        }
        for (size_t pos = p; carry && pos-- > 0;) {
            const int s = code[pos] + carry;
            code[pos] = s & 1;
            carry = s >> 1;
        }
    }
    void encode(int r, int prob)
    {
        const unsigned q = ((a >> 8) | ((a >> 7) & 1)) * unsigned(prob);
        const unsigned h = a - q;
        if (r == 0) {
            a = h;
        } else {
            add(h);
            a = q;
        }
        while (a < 2048) {
            a <<= 1;
            ++p;
            code.push_back(0);
        }
    }
};

void writeFilter(BitWriter &w, const std::vector<int> &coef, const DstEncodeOptions &o)
{
    w.put(unsigned(coef.size() - 1), 7);
    w.put(o.codedFilter ? 1 : 0, 1);
    if (!o.codedFilter) {
        for (int c : coef)
            w.put(unsigned(c) & 0x1FF, 9);
        return;
    }
    const int k = o.filterMethod + 1;
    w.put(unsigned(o.filterMethod), 2);
    for (int j = 0; j < k; ++j)
        w.put(unsigned(coef[j]) & 0x1FF, 9);
    w.put(unsigned(o.filterRice), 3);
    for (size_t j = k; j < coef.size(); ++j) {
        int x = 0;
        for (int i = 0; i < k; ++i)
            x += kFilterPrediction[o.filterMethod][i] * coef[j - 1 - i];
        w.rice(x >= 0 ? coef[j] + (x + 4) / 8 : coef[j] - (3 - x) / 8, o.filterRice);
    }
}

void writeTable(BitWriter &w, const std::vector<int> &table, const DstEncodeOptions &o)
{
    w.put(unsigned(table.size() - 1), 6);
    if (table.size() == 1)
        return;
    w.put(o.codedTable ? 1 : 0, 1);
    if (!o.codedTable) {
        for (int e : table)
            w.put(unsigned(e - 1), 7);
        return;
    }
    const int k = o.tableMethod + 1;
    w.put(unsigned(o.tableMethod), 2);
    for (int j = 0; j < k; ++j)
        w.put(unsigned(table[j] - 1), 7);
    w.put(unsigned(o.tableRice), 3);
    for (size_t j = k; j < table.size(); ++j) {
        int x = 0;
        for (int i = 0; i < k; ++i)
            x += kTablePrediction[o.tableMethod][i] * table[j - 1 - i];
        w.rice(table[j] + x, o.tableRice);
    }
}

} // namespace

QByteArray dstEncodeFrame(const QByteArray &dsd, int channels, int frameLength, const DstEncodeOptions &o)
{
    BitWriter w;
    w.put(1, 1); // DST-coded
    w.put(1, 1); // tables share the filters' segmentation
    const int resolution = 8;
    w.put(1, 1); // one segmentation for all channels
    if (!o.twoSegments) {
        w.put(1, 1);
    } else {
        w.put(0, 1);
        w.put(resolution, 13);
        const int g = (frameLength - 128) / resolution;
        w.put(unsigned(frameLength / 2 / resolution), width(unsigned(g)));
        w.put(1, 1);
    }
    w.put(1, 1); // tables share the filters' mapping
    w.put(1, 1); // one mapping for all channels
    if (o.twoSegments)
        w.put(1, 1); // the second segment opens filter 1
    for (int c = 0; c < channels; ++c)
        w.put(o.halfProbability ? 1 : 0, 1);

    std::vector<std::vector<int>> filters{o.filter};
    std::vector<std::vector<int>> tables{o.table};
    if (o.twoSegments) {
        std::vector<int> second = o.filter;
        for (int &c : second)
            c = -c / 2;
        filters.push_back(second);
        std::vector<int> t2 = o.table;
        std::reverse(t2.begin(), t2.end());
        tables.push_back(t2);
    }
    for (const auto &f : filters)
        writeFilter(w, f, o);
    for (const auto &t : tables)
        writeTable(w, t, o);

    ArithmeticEncoder ac;
    int p0 = 0;
    const unsigned first = unsigned(filters[0][0]) & 0x7F;
    for (int b = 0; b < 7; ++b)
        p0 |= int((first >> b) & 1) << (6 - b);
    ac.encode(0, p0 + 1);

    const int bits = 8 * frameLength;
    std::vector<std::vector<int>> history(channels, std::vector<int>(size_t(128 + bits)));
    for (auto &h : history) {
        for (int t = 1; t <= 128; ++t)
            h[128 - t] = t % 2 == 1 ? -1 : 1;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(dsd.constData());
    for (int i = 0; i < bits; ++i) {
        const int which = o.twoSegments && i / 8 >= frameLength / 2 / resolution * resolution ? 1 : 0;
        for (int c = 0; c < channels; ++c) {
            const std::vector<int> &coef = filters[which];
            const int order = int(coef.size());
            int sum = 0;
            for (int j = 0; j < order; ++j)
                sum += coef[j] * history[c][size_t(128 + i - 1 - j)];
            const std::vector<int> &table = tables[which];
            const int prob = i < order && o.halfProbability
                                 ? 128
                                 : table[std::min<size_t>(size_t(std::abs(sum) / 8), table.size() - 1)];
            const int b = (in[size_t(i / 8) * channels + c] >> (7 - i % 8)) & 1;
            const int r = (sum >= 0) != (b == 1) ? 1 : 0;
            ac.encode(r, prob);
            history[c][size_t(128 + i)] = b ? 1 : -1;
        }
    }
    std::vector<int> all = w.bits;
    all.insert(all.end(), ac.code.begin(), ac.code.end());
    QByteArray out((int(all.size()) + 7) / 8, '\0');
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i])
            out[int(i / 8)] = char(out[int(i / 8)] | (1 << (7 - i % 8)));
    }
    return out;
}

} // namespace velmora::test
