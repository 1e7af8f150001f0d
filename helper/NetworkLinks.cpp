/*
 * Asks the kernel's routing netlink socket about one interface by name, or deletes one by its
 * index. Each call builds one message with linkMessage (plus appendAttribute for a name), sends it
 * through a fresh RouteSocket and reads a single reply. find walks the reply's attributes to fill
 * in a Link's index, kind and tun persistence. A reply that is missing, an error or of the wrong
 * type gives nothing or false.
 */
#include "NetworkLinks.h"

#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <vector>

namespace NetworkLinks {

namespace {

// One request, one answer: the routing socket, bound to answer within a second.
class RouteSocket {
public:
    RouteSocket()
        : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        // A one-second receive timeout keeps recv from waiting for ever on an answer that does not
        // come.
        timeval tv{1, 0};
        // If the timeout cannot be set, the socket is given up, and every exchange on it then
        // returns empty.
        if (m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            closeQuietly(m_fd);
            m_fd = -1;
        }
    }
    ~RouteSocket() { closeQuietly(m_fd); }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;

    // Sends the message and returns the kernel's answer to it: a message of
    // its own, or an error message. Empty when nothing came.
    std::vector<char> exchange(std::vector<char> message)
    {
        if (m_fd < 0)
            return {};
        auto* header = reinterpret_cast<nlmsghdr*>(message.data());
        // The length is filled in here, after all attributes were appended, so builders need not
        // track it.
        header->nlmsg_len = static_cast<__u32>(message.size());
        // The reply must carry this same sequence number, so an unrelated message is not taken for
        // the answer.
        header->nlmsg_seq = 1;
        sockaddr_nl kernel{};
        // An all-zero netlink address, port id 0, is the kernel.
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
            != static_cast<ssize_t>(message.size()))
            return {};
        // Room for one read of up to 64 KiB; only the first message in it is kept.
        std::vector<char> answer(64 * 1024);
        ssize_t n = 0;
        do
            n = ::recv(m_fd, answer.data(), answer.size(), 0);
        while (n < 0 && errno == EINTR);
        if (n < static_cast<ssize_t>(sizeof(nlmsghdr)))
            return {};
        answer.resize(static_cast<std::size_t>(n));
        const auto* reply = reinterpret_cast<const nlmsghdr*>(answer.data());
        // NLMSG_OK checks that the header's own length fits within the n bytes received.
        if (!NLMSG_OK(reply, static_cast<unsigned>(n)) || reply->nlmsg_seq != 1)
            return {};
        answer.resize(reply->nlmsg_len);
        return answer;
    }

private:
    int m_fd = -1;
};

std::vector<char> linkMessage(__u16 type, __u16 flags, int index)
{
    // NLMSG_SPACE rounds the header plus ifinfomsg up to netlink alignment, and the bytes start
    // zeroed.
    std::vector<char> message(NLMSG_SPACE(sizeof(ifinfomsg)), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_type = type;
    header->nlmsg_flags = static_cast<__u16>(NLM_F_REQUEST | flags);
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(header));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = index;
    return message;
}

void appendAttribute(std::vector<char>& message, __u16 type, const std::string& text)
{
    const std::size_t at = message.size();
    // The length counts the name's NUL, and the message grows by that length rounded up to 4. For
    // "wg0", RTA_LENGTH(4) is 8 and it grows by 8. For "wg10", RTA_LENGTH(5) is 9 and it grows by
    // 12.
    const std::size_t length = RTA_LENGTH(text.size() + 1);
    message.resize(at + RTA_ALIGN(length), 0);
    auto* attribute = reinterpret_cast<rtattr*>(message.data() + at);
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(length);
    std::memcpy(RTA_DATA(attribute), text.c_str(), text.size() + 1);
}

// The kernel's error of an error answer; 0 for an acknowledgement.
std::optional<int> errorOf(const std::vector<char>& answer)
{
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    // Anything that is not an error message, or is too short to hold one, gives nothing.
    if (header->nlmsg_type != NLMSG_ERROR || header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
        return std::nullopt;
    // The kernel stores the negated errno, so a stored -ENODEV becomes ENODEV. In find, the
    // optional is tested for presence, so any error message counts as failure.
    return -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
}

template <typename Visit>
void forEachAttribute(const rtattr* first, int length, Visit visit)
{
    // RTA_OK stops the walk once the remaining length cannot hold a whole attribute, so a
    // truncated list just ends.
    for (const rtattr* a = first; RTA_OK(a, length); a = RTA_NEXT(a, length))
        visit(a);
}

void readLinkInfo(const rtattr* info, Link& link)
{
    const rtattr* data = nullptr;
    forEachAttribute(static_cast<const rtattr*>(RTA_DATA(info)), static_cast<int>(RTA_PAYLOAD(info)),
                     [&](const rtattr* a) {
                         if (a->rta_type == IFLA_INFO_KIND)
                             link.kind.assign(static_cast<const char*>(RTA_DATA(a)),
                                              ::strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
                         else if (a->rta_type == IFLA_INFO_DATA)
                             data = a;
                     });
    // Persistence is only read for a tun, and only when the kind came with its data attribute.
    if (link.kind != "tun" || !data)
        return;
    forEachAttribute(static_cast<const rtattr*>(RTA_DATA(data)), static_cast<int>(RTA_PAYLOAD(data)),
                     [&](const rtattr* a) {
                         // The payload is checked for a whole byte before that byte is read.
                         if (a->rta_type == IFLA_TUN_PERSIST && RTA_PAYLOAD(a) >= sizeof(__u8))
                             link.tunPersistent = *static_cast<const __u8*>(RTA_DATA(a)) != 0;
                     });
}

}  // namespace

std::optional<Link> find(const std::string& name)
{
    // IFNAMSIZ counts the NUL, so no interface can have a name of IFNAMSIZ characters or more.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return std::nullopt;
    // Index 0 with no dump flag asks for the single link named by the IFLA_IFNAME attribute.
    std::vector<char> request = linkMessage(RTM_GETLINK, 0, 0);
    appendAttribute(request, IFLA_IFNAME, name);
    RouteSocket route;
    const std::vector<char> answer = route.exchange(std::move(request));
    if (answer.empty() || errorOf(answer))
        return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return std::nullopt;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    Link link;
    link.index = static_cast<unsigned>(info->ifi_index);
    forEachAttribute(IFLA_RTA(info), static_cast<int>(IFLA_PAYLOAD(header)), [&](const rtattr* a) {
        if (a->rta_type == IFLA_LINKINFO)
            readLinkInfo(a, link);
    });
    return link;
}

bool remove(unsigned index)
{
    if (index == 0)
        return false;
    RouteSocket route;
    // NLM_F_ACK makes the kernel answer even on success, so success can be told apart from
    // silence.
    const std::vector<char> answer = route.exchange(linkMessage(RTM_DELLINK, NLM_F_ACK, static_cast<int>(index)));
    // Only an acknowledgement carrying error 0 counts as deleted.
    return !answer.empty() && errorOf(answer) == 0;
}

}  // namespace NetworkLinks
