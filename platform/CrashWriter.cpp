/*
 * Writes a JSON crash report from inside a fatal-signal handler, using only memory and descriptors
 * prepared in advance. install() opens the reports folder, fills a Prepared record with its
 * descriptor, the process name and a header line, publishes the record atomically and registers
 * handleCrash for five crash signals. prepareThread() gives each thread an alternate stack. On a
 * crash, the first thread to claim writerThread captures the backtrace, matches frames to files
 * through /proc/self/maps, builds the report in a static buffer, writes it to a hidden temporary
 * file and puts it in place under the first free stamped name. Every thread then restores the
 * default action and raises the signal again.
 */
#include "CrashWriter.h"

#include "CallStack.h"
#include "Paths.h"
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Each of these signals gets handleCrash, and all of them are in every handler's mask.
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the handler needs, made before any crash: it only reads this.
struct Prepared {
    // Descriptor of the reports folder, opened by install(); the handler only uses names relative
    // to it with openat, renameat2 and linkat.
    int folder = -1;
    char processName[256] = {};
    size_t processNameLength = 0;
    // Written first in the report. install() refuses a header that holds a newline or does not
    // fit, so the JSON body always starts on a line of its own.
    char header[8192] = {};
    size_t headerLength = 0;
};

// install() replaces this with exchange and never frees old records, so a handler holding a stale
// pointer still reads valid memory.
std::atomic<Prepared*> prepared{nullptr};
std::atomic<bool> installed{false};
// The thread (kernel id) that writes the report; 0 before any crash.
std::atomic<pid_t> writerThread{0};

// The handler's memory: static, so that it needs no allocation and no room
// on a small alternate stack.
constexpr int maxFrames = 256;
// Only the first 1 MiB of /proc/self/maps and the first maxMapEntries lines are kept; a frame in a
// mapping past those gets its absolute address as imageOffset.
constexpr size_t mapsSize = 1 << 20;
constexpr int maxMapEntries = 8192;
constexpr size_t outputSize = 512 << 10;

// path points into mapsText rather than holding a copy, so an entry is valid only until the next
// readMaps().
struct MapEntry {
    std::uintptr_t start;
    std::uintptr_t end;
    std::uintptr_t offset;
    const char* path;
    size_t pathLength;
};

void* frames[maxFrames];
char mapsText[mapsSize];
MapEntry mapEntries[maxMapEntries];
int mapEntryCount = 0;
int usedImages[maxFrames];  // indices into mapEntries, one per distinct file
int usedImageCount = 0;
char output[outputSize];

// ---- async-signal-safe helpers ------------------------------------------------

size_t textLength(const char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

bool sameBytes(const char* a, size_t aLength, const char* b, size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Appends to a fixed buffer; what does not fit is cut off and the whole is
// marked as failed, so a cut report is never put in place.
struct Output {
    char* data;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;

    void bytes(const char* text, size_t count)
    {
        // length never exceeds capacity, so the subtraction cannot wrap; with capacity 4, length 3
        // and count 5, one byte is copied and overflow is set.
        if (count > capacity - length) {
            overflow = true;
            count = capacity - length;
        }
        for (size_t i = 0; i < count; ++i)
            data[length + i] = text[i];
        length += count;
    }
    void text(const char* text) { bytes(text, textLength(text)); }
    void character(char c) { bytes(&c, 1); }
    // Digits are collected least significant first, then emitted in reverse; decimal(7, 2) gives
    // "07".
    void decimal(std::uint64_t value, int minimumDigits = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        while (n < minimumDigits && n < 24)
            digits[n++] = '0';
        while (n > 0)
            character(digits[--n]);
    }
    // A JSON string. Bytes that are not UTF-8 become "?", so the report stays
    // valid text whatever a thread or file is called.
    void jsonString(const char* text, size_t count)
    {
        character('"');
        for (size_t i = 0; i < count;) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                character('\\');
                character(char(c));
                ++i;
            } else if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                bytes(escape, sizeof escape);
                ++i;
            } else if (c < 0x80) {
                character(char(c));
                ++i;
            } else {
                // The lead byte sets the expected length: 0xF0 to 0xF4 four, other bytes from 0xE0
                // three, 0xC2 to 0xDF two, anything else zero. For example, C3 A9 is copied whole,
                // while C3 followed by 41 gives "?" and then "A".
                const size_t sequence = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
                bool valid = sequence != 0 && i + sequence <= count;
                for (size_t k = 1; valid && k < sequence; ++k)
                    valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
                if (valid) {
                    bytes(text + i, sequence);
                    i += sequence;
                } else {
                    character('?');
                    ++i;
                }
            }
        }
        character('"');
    }
};

// Accepts lowercase hex only, as /proc/self/maps prints it, and leaves p after the last digit;
// false when no digit was read.
bool parseHex(const char*& p, const char* end, std::uintptr_t& value)
{
    value = 0;
    const char* begin = p;
    while (p < end) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + std::uintptr_t(digit);
        ++p;
    }
    return p != begin;
}

// Skips one field and the spaces after it, stopping at the line end so a short line cannot run
// into the next.
void skipField(const char*& p, const char* end)
{
    while (p < end && *p != ' ' && *p != '\n')
        ++p;
    while (p < end && *p == ' ')
        ++p;
}

// /proc/self/maps: "start-end perms offset dev inode   path".
void readMaps()
{
    mapEntryCount = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t length = 0;
    // Reads until end of file or a full buffer; a read error ends the loop and keeps what was read
    // so far.
    while (length < mapsSize) {
        const ssize_t n = read(fd, mapsText + length, mapsSize - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += size_t(n);
    }
    close(fd);

    const char* p = mapsText;
    const char* const end = mapsText + length;
    while (p < end && mapEntryCount < maxMapEntries) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        MapEntry entry{};
        const char* q = p;
        // A line is kept only when start-end and offset parse. On a line with no path, path ends
        // up at the line end with pathLength 0, and the frame is left without an image.
        bool ok = parseHex(q, lineEnd, entry.start) && q < lineEnd && *q++ == '-' && parseHex(q, lineEnd, entry.end);
        if (ok) {
            while (q < lineEnd && *q == ' ')
                ++q;
            skipField(q, lineEnd);  // permissions
            ok = parseHex(q, lineEnd, entry.offset);
            while (q < lineEnd && *q == ' ')
                ++q;
            skipField(q, lineEnd);  // device
            skipField(q, lineEnd);  // inode
            entry.path = q;
            entry.pathLength = size_t(lineEnd - q);
            // Removes the suffix the kernel adds for a removed file, so the report names the file
            // itself.
            static const char deleted[] = " (deleted)";
            const size_t deletedLength = sizeof deleted - 1;
            if (entry.pathLength > deletedLength
                && sameBytes(entry.path + entry.pathLength - deletedLength, deletedLength, deleted, deletedLength))
                entry.pathLength -= deletedLength;
        }
        if (ok)
            mapEntries[mapEntryCount++] = entry;
        p = lineEnd + 1;
    }
}

// The entry of the file's first mapping at file offset 0: its start is where
// the ELF header lies, the base that dladdr(3) reports too. Without one, the
// entry itself, whose start less its offset is the best guess.
int imageEntryFor(int entryIndex)
{
    const MapEntry& entry = mapEntries[entryIndex];
    for (int i = 0; i < mapEntryCount; ++i) {
        if (mapEntries[i].offset == 0
            && sameBytes(mapEntries[i].path, mapEntries[i].pathLength, entry.path, entry.pathLength))
            return i;
    }
    return entryIndex;
}

int usedImageIndex(int imageEntry)
{
    const MapEntry& image = mapEntries[imageEntry];
    for (int i = 0; i < usedImageCount; ++i) {
        const MapEntry& known = mapEntries[usedImages[i]];
        if (sameBytes(known.path, known.pathLength, image.path, image.pathLength))
            return i;
    }
    // One image per frame is enough for maxFrames frames; -1 leaves the frame without an image
    // index.
    if (usedImageCount == maxFrames)
        return -1;
    usedImages[usedImageCount] = imageEntry;
    return usedImageCount++;
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "SIGNAL";
    }
}

// The kind of the crash: the name of the signal's si_code.
const char* crashType(int signal, int code)
{
    // The generic codes are checked first; per-signal codes are looked up only for the five crash
    // signals, and anything else gives UNKNOWN_CODE.
    switch (code) {
    case SI_USER:
        return "SI_USER";
    case SI_KERNEL:
        return "SI_KERNEL";
    case SI_QUEUE:
        return "SI_QUEUE";
    case SI_TKILL:
        return "SI_TKILL";
    default:
        break;
    }
    switch (signal) {
    case SIGSEGV:
        switch (code) {
        case SEGV_MAPERR:
            return "SEGV_MAPERR";
        case SEGV_ACCERR:
            return "SEGV_ACCERR";
        case SEGV_BNDERR:
            return "SEGV_BNDERR";
        case SEGV_PKUERR:
            return "SEGV_PKUERR";
        }
        break;
    case SIGBUS:
        switch (code) {
        case BUS_ADRALN:
            return "BUS_ADRALN";
        case BUS_ADRERR:
            return "BUS_ADRERR";
        case BUS_OBJERR:
            return "BUS_OBJERR";
        case BUS_MCEERR_AR:
            return "BUS_MCEERR_AR";
        case BUS_MCEERR_AO:
            return "BUS_MCEERR_AO";
        }
        break;
    case SIGILL:
        switch (code) {
        case ILL_ILLOPC:
            return "ILL_ILLOPC";
        case ILL_ILLOPN:
            return "ILL_ILLOPN";
        case ILL_ILLADR:
            return "ILL_ILLADR";
        case ILL_ILLTRP:
            return "ILL_ILLTRP";
        case ILL_PRVOPC:
            return "ILL_PRVOPC";
        case ILL_PRVREG:
            return "ILL_PRVREG";
        case ILL_COPROC:
            return "ILL_COPROC";
        case ILL_BADSTK:
            return "ILL_BADSTK";
        }
        break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "FPE_INTDIV";
        case FPE_INTOVF:
            return "FPE_INTOVF";
        case FPE_FLTDIV:
            return "FPE_FLTDIV";
        case FPE_FLTOVF:
            return "FPE_FLTOVF";
        case FPE_FLTUND:
            return "FPE_FLTUND";
        case FPE_FLTRES:
            return "FPE_FLTRES";
        case FPE_FLTINV:
            return "FPE_FLTINV";
        case FPE_FLTSUB:
            return "FPE_FLTSUB";
        }
        break;
    }
    return "UNKNOWN_CODE";
}

// The interrupted instruction's address from the saved registers. It is 0 without a context or on
// other architectures, and writeReport then cannot find the crash frame.
std::uintptr_t faultingAddress(void* context)
{
    auto* ucontext = static_cast<ucontext_t*>(context);
    if (!ucontext)
        return 0;
#if defined(__x86_64__)
    return std::uintptr_t(ucontext->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(ucontext->uc_mcontext.pc);
#else
    return 0;
#endif
}

// yyyy-MM-dd-HHmmss in UTC, from the days since the epoch (H. Hinnant's civil_from_days).
void appendUtcStamp(Output& out)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        now.tv_sec = 0;
    const std::int64_t seconds = now.tv_sec;
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    // Floor division for times before 1970: tv_sec -1 gives days -1 and secondOfDay 86399, printed
    // as 1969-12-31-235959.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    // Fixed widths keep the names sortable; tv_sec 31536000 prints as 1971-01-01-000000.
    out.decimal(std::uint64_t(year), 4);
    out.character('-');
    out.decimal(std::uint64_t(month), 2);
    out.character('-');
    out.decimal(std::uint64_t(day), 2);
    out.character('-');
    out.decimal(std::uint64_t(secondOfDay / 3600), 2);
    out.decimal(std::uint64_t(secondOfDay / 60 % 60), 2);
    out.decimal(std::uint64_t(secondOfDay % 60), 2);
}

// Retries partial writes and EINTR; a write of zero bytes counts as failure, so the loop cannot
// spin.
bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Puts the finished temporary file in place under the first free name.
void publish(const Prepared& setup, const char* temporaryName)
{
    // The stamp is taken once, so all attempts share it and differ only by the -1, -2 suffix.
    char stamp[32];
    Output stampText{stamp, sizeof stamp - 1};
    appendUtcStamp(stampText);
    stamp[stampText.length] = '\0';

    // Tries name-stamp.ips, then name-stamp-1.ips and so on. RENAME_NOREPLACE fails with EEXIST on
    // a taken name instead of overwriting an earlier report.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        char name[512];
        Output nameText{name, sizeof name - 1};
        nameText.bytes(setup.processName, setup.processNameLength);
        nameText.character('-');
        nameText.text(stamp);
        if (attempt > 0) {
            nameText.character('-');
            nameText.decimal(attempt);
        }
        nameText.text(".ips");
        if (nameText.overflow)
            break;
        name[nameText.length] = '\0';

        if (renameat2(setup.folder, temporaryName, setup.folder, name, RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            break;
        // A file system without RENAME_NOREPLACE: a hard link fails on a taken name too.
        if (linkat(setup.folder, temporaryName, setup.folder, name, 0) == 0)
            break;
        if (errno != EEXIST)
            break;
    }
    // Reached on every path except a successful rename: after linkat it drops the extra name, and
    // after a failure it removes the unpublished report.
    unlinkat(setup.folder, temporaryName, 0);
}

void writeReport(const Prepared& setup, int signal, const siginfo_t* info, void* context)
{
    // frames and the other buffers are static, so only one thread may run this; handleCrash
    // ensures that through writerThread.
    const int captured = backtrace(frames, maxFrames);
    const std::uintptr_t pc = faultingAddress(context);
    // The first frames are this handler's and the kernel's signal frame; the
    // crashed code begins at the interrupted instruction.
    int first = -1;
    for (int i = 0; i < captured; ++i) {
        if (std::uintptr_t(frames[i]) == pc) {
            first = i;
            break;
        }
    }
    int frameCount;
    // Moves the crashed code's frames to the front; with 10 captured and pc found at index 3, 7
    // frames remain.
    if (first >= 0) {
        frameCount = captured - first;
        for (int i = 0; i < frameCount; ++i)
            frames[i] = frames[first + i];
    } else {
        // The unwinder did not get past the signal frame: the interrupted
        // instruction is all that is known.
        frames[0] = reinterpret_cast<void*>(pc);
        frameCount = pc != 0 ? 1 : 0;
    }

    readMaps();
    usedImageCount = 0;

    // PR_GET_NAME writes at most 16 bytes including its terminator, and the 17th byte stays zero,
    // so textLength always stops.
    char threadName[17] = {};
    if (prctl(PR_GET_NAME, threadName, 0, 0, 0) != 0)
        threadName[0] = '\0';

    Output out{output, outputSize};
    out.bytes(setup.header, setup.headerLength);
    out.text("\n{\"exception\":{\"type\":\"");
    // Without siginfo, the type is reported as SI_KERNEL.
    out.text(crashType(signal, info ? info->si_code : SI_KERNEL));
    out.text("\",\"signal\":\"");
    out.text(signalName(signal));
    out.text("\"},\"faultingThread\":0,\"threads\":[{\"queue\":");
    out.jsonString(threadName, textLength(threadName));
    out.text(",\"frames\":[");
    for (int i = 0; i < frameCount; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        int entry = -1;
        for (int k = 0; k < mapEntryCount; ++k) {
            if (address >= mapEntries[k].start && address < mapEntries[k].end) {
                entry = k;
                break;
            }
        }
        if (i > 0)
            out.character(',');
        out.character('{');
        const int image = entry >= 0 && mapEntries[entry].pathLength > 0 ? imageEntryFor(entry) : -1;
        const int imageIndex = image >= 0 ? usedImageIndex(image) : -1;
        if (imageIndex >= 0) {
            out.text("\"imageIndex\":");
            out.decimal(std::uint64_t(imageIndex));
            out.text(",\"imageOffset\":");
            // The offset is taken from the image base: for an offset-0 mapping starting at 0x3000,
            // address 0x5000 gives 0x2000. When imageEntryFor found no such mapping, the entry's
            // start less its own offset is used.
            out.decimal(address - (mapEntries[image].start - mapEntries[image].offset));
        } else {
            out.text("\"imageOffset\":");
            out.decimal(address);
        }
        out.character('}');
    }
    out.text("]}],\"usedImages\":[");
    for (int i = 0; i < usedImageCount; ++i) {
        const MapEntry& image = mapEntries[usedImages[i]];
        size_t nameStart = image.pathLength;
        while (nameStart > 0 && image.path[nameStart - 1] != '/')
            --nameStart;
        if (i > 0)
            out.character(',');
        out.text("{\"name\":");
        out.jsonString(image.path + nameStart, image.pathLength - nameStart);
        out.character('}');
    }
    out.text("],\"procName\":");
    out.jsonString(setup.processName, setup.processNameLength);
    out.text("}\n");
    if (out.overflow)
        return;

    // Starts with ".", so no check takes it for a report while it is written.
    char temporaryName[64];
    Output temporary{temporaryName, sizeof temporaryName - 1};
    temporary.text(".crash-");
    temporary.decimal(std::uint64_t(getpid()));
    temporary.text(".tmp");
    temporaryName[temporary.length] = '\0';

    // The name holds the pid, so only a leftover from an earlier crash under the same pid can
    // stand there; removing it lets O_EXCL succeed.
    unlinkat(setup.folder, temporaryName, 0);
    const int fd = openat(setup.folder, temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // fchmod sets 0600 again in case the umask removed owner bits, and fsync makes the data
    // durable before the name is published.
    const bool written = fchmod(fd, 0600) == 0 && writeAll(fd, output, out.length) && fsync(fd) == 0;
    if (close(fd) != 0 || !written) {
        unlinkat(setup.folder, temporaryName, 0);
        return;
    }
    publish(setup, temporaryName);
}

void restoreAndRaise(int signal)
{
    // The handler is replaced by SIG_DFL for the whole process, so the raised signal takes the
    // default action rather than coming back here.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Blocked while the handler runs: it takes effect on return, with the
    // default action (for a fault, before the instruction runs again).
    raise(signal);
}

void handleCrash(int signal, siginfo_t* info, void* context)
{
    // Saved on entry and restored last, because the calls in between change errno.
    const int savedErrno = errno;
    const auto self = pid_t(syscall(SYS_gettid));
    pid_t expected = 0;
    // The first thread to crash claims writerThread. A thread that finds its own id already there
    // skips both writing and waiting.
    if (writerThread.compare_exchange_strong(expected, self)) {
        // Nothing is written when install() never published a record.
        if (Prepared* setup = prepared.load())
            writeReport(*setup, signal, info, context);
    } else if (expected != self) {
        // Another thread writes the report and ends the process; give it time.
        for (int i = 0; i < 100; ++i) {
            // 100 pauses of 100 ms: up to 10 seconds before this thread also takes the default
            // action.
            timespec pause{0, 100 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    restoreAndRaise(signal);
    errno = savedErrno;
}

// ---- alternate stacks -------------------------------------------------------

constexpr size_t alternateStackSize = 128 * 1024;

// An mmap'd stack with a guard page below it, so that an overflow of the
// handler itself faults instead of running into other memory.
void* makeAlternateStack()
{
    const long page = sysconf(_SC_PAGESIZE);
    const size_t guard = page > 0 ? size_t(page) : 4096;
    // The guard page sits at the low end, where a stack growing downward overflows into it.
    void* memory = mmap(nullptr, alternateStackSize + guard, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    if (mprotect(memory, guard, PROT_NONE) != 0) {
        munmap(memory, alternateStackSize + guard);
        return nullptr;
    }
    stack_t stack{};
    // ss_sp starts above the guard, so the usable size is exactly alternateStackSize.
    stack.ss_sp = static_cast<char*>(memory) + guard;
    stack.ss_size = alternateStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, alternateStackSize + guard);
        return nullptr;
    }
    return memory;
}

// True when the thread already has an alternate stack, for example one set by other code, which
// prepareThread then keeps.
bool hasAlternateStack()
{
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

struct ThreadAlternateStack {
    void* memory = nullptr;
    ~ThreadAlternateStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Unmaps only once the stack is disabled, so the kernel never delivers a signal onto freed
        // memory; the size must match the one makeAlternateStack mapped.
        if (sigaltstack(&off, nullptr) == 0) {
            const long page = sysconf(_SC_PAGESIZE);
            munmap(memory, alternateStackSize + (page > 0 ? size_t(page) : 4096));
        }
    }
};

}  // namespace

bool CrashWriter::install(const Setup& setup)
{
    const QByteArray folder = QFile::encodeName(setup.folder);
    const QByteArray name = setup.processName.toUtf8();
    // Rejects what the fixed Prepared arrays cannot hold, and a header with a newline.
    if (folder.isEmpty() || name.isEmpty() || size_t(name.size()) >= sizeof Prepared::processName
        || size_t(setup.headerLine.size()) >= sizeof Prepared::header || setup.headerLine.contains('\n'))
        return false;
    // Crash reports hold call stacks and paths: a private folder, like the
    // kit's others. Below the state home every folder is ours and reached
    // without a link; elsewhere (a test's folder) the folder itself.
    const QString stateHome = Paths::stateHome();
    // A folder below the state home is opened part by part from it: state home /s and folder
    // /s/crash/reports give the parts crash and reports. A folder equal to the state home
    // (relative ".") or outside it (starting with "..") is opened on its own.
    const QString relative = QDir(stateHome).relativeFilePath(setup.folder);
    const bool below =
        !relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative) && relative != QLatin1String(".");
    const PrivateFolder reports =
        below ? PrivateFolder::open(stateHome, relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
              : PrivateFolder::open(setup.folder, {});
    // The handler keeps this duplicate for the rest of the run; a negative value means the folder
    // could not be opened.
    const int fd = reports.duplicateDescriptor();
    if (fd < 0)
        return false;

    // Freed never: a handler may be reading the previous one this moment.
    auto* next = new Prepared;
    next->folder = fd;
    std::memcpy(next->processName, name.constData(), size_t(name.size()));
    next->processNameLength = size_t(name.size());
    std::memcpy(next->header, setup.headerLine.constData(), size_t(setup.headerLine.size()));
    next->headerLength = size_t(setup.headerLine.size());

    // Loads the unwinder now, while allocation and locks are still allowed, before any handler can
    // call backtrace.
    primeCallStack();
    // next is complete before the exchange, so a handler sees either the old record or the new
    // one, never a half-filled one.
    Prepared* previous = prepared.exchange(next);
    if (previous && previous->folder >= 0)
        close(previous->folder);

    for (int signal : crashSignals) {
        struct sigaction action {};
        action.sa_sigaction = handleCrash;
        // SA_ONSTACK runs the handler on the thread's alternate stack when it has one, so a stack
        // overflow can still be reported.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int blocked : crashSignals)
            sigaddset(&action.sa_mask, blocked);
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    // prepareThread() does nothing until this is set; the installing thread gets its stack just
    // below, and other threads must call prepareThread() themselves.
    installed = true;
    prepareThread();
    return true;
}

bool CrashWriter::isInstalled()
{
    return installed.load();
}

void CrashWriter::prepareThread()
{
    if (!installed.load())
        return;
    // thread_local, so each thread maps at most one stack, and the destructor unmaps it when the
    // thread exits.
    thread_local ThreadAlternateStack stack;
    if (stack.memory || hasAlternateStack())
        return;
    stack.memory = makeAlternateStack();
}
