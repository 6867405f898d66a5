#include "cli/Arguments.h"

namespace tidbin::cli {

namespace {

// The length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t validSequence(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else
        return 0;
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

} // namespace

QString fromBytes(const std::string& bytes) {
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (size_t i = 0; i < bytes.size();) {
        if (size_t n = validSequence(bytes, i)) {
            text += QString::fromUtf8(bytes.data() + i, qsizetype(n));
            i += n;
        } else {
            text += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return text;
}

std::string toBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start) bytes += text.mid(start, end - start).toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        const bool escaped = unit >= 0xDC80 && unit <= 0xDCFF &&
                             (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
        if (escaped) {
            flush(i);
            bytes += static_cast<char>(unit - 0xDC00);
            start = i + 1;
        }
    }
    flush(text.size());
    return bytes;
}

QStringList arguments(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << fromBytes(argv[i]);
    return list;
}

namespace {

// Characters that would act on the terminal rather than show: C0 and C1 controls, DEL,
// and the bidirectional overrides and isolates that reorder what follows them.
bool actsOnTerminal(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (!actsOnTerminal(c)) {
            shown += QString::fromUcs4(&c, 1);
            continue;
        }
        switch (c) {
        case '\n':
            shown += QStringLiteral("\\n");
            break;
        case '\r':
            shown += QStringLiteral("\\r");
            break;
        case '\t':
            shown += QStringLiteral("\\t");
            break;
        default:
            shown += c <= 0xFF ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return shown;
}

QString displayPath(const std::string& path) {
    return printable(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

} // namespace tidbin::cli
