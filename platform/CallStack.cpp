#include "CallStack.h"

#include <QFileInfo>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr int maxFrames = 256;

// The executable's own file name: the loader names the main program "" (or as
// it was started), not by its file.
const QString& executableName()
{
    static const QString name = [] {
        char path[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length <= 0)
            return QStringLiteral("???");
        return QFileInfo(QString::fromLocal8Bit(path, int(length))).fileName();
    }();
    return name;
}

const void* mainImageBase()
{
    static const void* base = [] {
        Dl_info info{};
        // Any function of the executable finds its image.
        if (dladdr(reinterpret_cast<void*>(&mainImageBase), &info) == 0)
            return static_cast<const void*>(nullptr);
        return static_cast<const void*>(info.dli_fbase);
    }();
    return base;
}

QString frameLine(int index, void* address)
{
    const auto pc = reinterpret_cast<std::uintptr_t>(address);
    // A return address may lie just past the end of the calling function (a
    // call that never returns), so the lookup uses the byte before it.
    Dl_info info{};
    const bool found = pc != 0 && dladdr(reinterpret_cast<void*>(pc - 1), &info) != 0;

    QString image = QStringLiteral("???");
    if (found && info.dli_fbase == mainImageBase())
        image = executableName();
    else if (found && info.dli_fname && *info.dli_fname)
        image = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();

    QString symbol = image;
    std::uintptr_t offset = found ? pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase) : pc;
    if (found && info.dli_sname && *info.dli_sname) {
        symbol = QString::fromLatin1(info.dli_sname);
        offset = pc - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    }
    return QStringLiteral("%1%2 0x%3 %4 + %5")
        .arg(index, -4)
        .arg(image, -35)
        .arg(qulonglong(pc), 16, 16, QLatin1Char('0'))
        .arg(symbol)
        .arg(qulonglong(offset));
}

// The runtime's reading of a mangled name; none when it cannot read it.
std::optional<QString> demangled(const char* mangled)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                           &std::free);
    if (status != 0 || !name)
        return std::nullopt;
    return QString::fromUtf8(name.get());
}

// Where the caller's frame stands among the frames backtrace() gave the
// function that asked for them: at its return address. Frame 0 is that
// function itself, unless a wrapper of backtrace() (the sanitizers have one)
// stands before it.
int callerFrame(void* const* frames, int count, const void* returnAddress)
{
    for (int i = 0; i < count; ++i) {
        if (frames[i] == returnAddress)
            return i;
    }
    return std::min(count, 1);
}

}  // namespace

__attribute__((noinline)) QStringList callStackSymbols()
{
    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    QStringList lines;
    for (int i = callerFrame(frames, count, __builtin_return_address(0)); i < count; ++i)
        lines.append(frameLine(int(lines.size()), frames[i]));
    return lines;
}

__attribute__((noinline)) CapturedStack captureCallStack()
{
    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    const int first = callerFrame(frames, count, __builtin_return_address(0));
    return CapturedStack{std::vector<void*>(frames + first, frames + count)};
}

QStringList symbolLines(const CapturedStack& stack)
{
    QStringList lines;
    for (std::size_t i = 0; i < stack.addresses.size(); ++i)
        lines.append(frameLine(int(i), stack.addresses[i]));
    return lines;
}

void primeCallStack()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* frames[2];
        backtrace(frames, 2);
    });
}

QString demangledSymbol(const QString& token)
{
    // Only symbols: the runtime would also read a plain word such as "i" as a type.
    if (!token.startsWith(QLatin1String("_Z")))
        return token;
    return demangled(token.toUtf8().constData()).value_or(token);
}

QString demangledTypeName(const char* mangledType)
{
    return demangled(mangledType).value_or(QString::fromUtf8(mangledType));
}
