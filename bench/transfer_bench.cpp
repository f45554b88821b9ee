// Loopback transfers of one file, for scripts/bench-devserver: the stand-in's
// socket download server and upload data port against a plain TCP copy of the
// same bytes. Each command prints the seconds its transfer took, from the
// connection to the last byte (download) or to the acknowledgement (upload).
//
//   transfer_bench download-plain FILE OUT
//   transfer_bench download-devserver PORT TOKEN NAME OUT
//   transfer_bench upload-plain FILE OUT
//   transfer_bench upload-devserver PORT TOKEN FILE

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t bufferSize = 1 << 20;

// Prints the text for the current errno, so it has to be called straight after the failed call. It
// ends the whole process, also from a server thread.
[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    std::exit(1);
}

// Connects to 127.0.0.1. Failure ends the program, so callers get a connected socket and need no
// check.
int connectTo(unsigned port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    return socket;
}

// The port in the address stays 0, which lets the system pick a free one; getsockname() then reads
// back the number for the client. The socket already listens on return, so a client may connect
// before the server thread reaches accept().
int listenOnLoopback(unsigned* port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket, 1) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("listen");
    *port = ntohs(address.sin_port);
    return socket;
}

void sendAll(int socket, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error that fail() can
        // report; otherwise SIGPIPE would end the program silently. A send may take only part of
        // the data, hence the loop.
        const ssize_t count = ::send(socket, data, size, MSG_NOSIGNAL);
        if (count <= 0)
            fail("send");
        data += count;
        size -= size_t(count);
    }
}

void writeAll(int file, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(file, data, size);
        if (count <= 0)
            fail("write");
        data += count;
        size -= size_t(count);
    }
}

// The plain way to send a file: read a buffer, send it.
void sendFile(int socket, const char* path)
{
    const int file = ::open(path, O_RDONLY);
    if (file < 0)
        fail(path);
    std::vector<char> buffer(bufferSize);
    for (;;) {
        // A read may return less than the buffer holds, so `count`, not the buffer's size, says
        // how much to send.
        const ssize_t count = ::read(file, buffer.data(), buffer.size());
        if (count < 0)
            fail("read");
        if (count == 0)
            break;
        sendAll(socket, buffer.data(), size_t(count));
    }
    ::close(file);
}

// The plain way to receive into a file, up to `limit` bytes or the end of
// the connection; answers the bytes received.
long long receiveFile(int socket, const char* path, long long limit)
{
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0)
        fail(path);
    std::vector<char> buffer(bufferSize);
    long long total = 0;
    // A negative limit means reading until the other side closes.
    while (limit < 0 || total < limit) {
        size_t wanted = buffer.size();
        // Never asks for bytes past the limit, as the sender may keep the connection open and
        // recv() would then wait for more. With a limit of 1048582, a full first buffer of 1048576
        // leaves a request for 6.
        if (limit >= 0 && (long long)wanted > limit - total)
            wanted = size_t(limit - total);
        const ssize_t count = ::recv(socket, buffer.data(), wanted, 0);
        if (count < 0)
            fail("recv");
        if (count == 0)
            break;
        writeAll(file, buffer.data(), size_t(count));
        total += count;
    }
    ::close(file);
    return total;
}

long long sizeOf(const char* path)
{
    struct stat status;
    if (::stat(path, &status) != 0)
        fail(path);
    return status.st_size;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string readReply(int socket)
{
    std::string reply;
    char buffer[4096];
    // Searches all the text so far, since the marker may be split between two receives. If the
    // connection ends or fails first, the partial text is returned, and callers decide by what it
    // contains.
    while (reply.find("ENDMSG") == std::string::npos) {
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        reply.append(buffer, size_t(count));
    }
    return reply;
}

std::string frame(unsigned port, const std::string& command)
{
    // The text is filled up with zero bytes to a fixed 2048. resize() would also cut a longer
    // text, marker included, so a command has to fit in that size.
    std::string text = "POST http://127.0.0.1:" + std::to_string(port) + "/" + command + " HTTP/1.0ENDMSG";
    text.resize(2048, '\0');
    return text;
}

// The fixed GUIDs make the upload and the clean commands before and after it name the same upload
// and asset.
std::string identity(const std::string& token)
{
    return "<agentToken>" + token
        + "</agentToken><managerVersion>1.0.0.0</managerVersion><managerType>1</managerType>"
          "<uploadGUID>bench-upload</uploadGUID><assetGUID>bench-asset</assetGUID>";
}

// Opens a new control connection for each command and returns the reply, up to its marker or the
// end of the connection. It does not judge the reply.
std::string command(unsigned port, const std::string& text)
{
    const int control = connectTo(port);
    const std::string framed = frame(port, text);
    sendAll(control, framed.data(), framed.size());
    const std::string reply = readReply(control);
    ::close(control);
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    // A known mode with the wrong number of arguments matches none of the branches and ends at the
    // usage message with code 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "download-plain" && argc == 4) {
        unsigned port = 0;
        const int listener = listenOnLoopback(&port);
        // The thread gets copies of the descriptor and the path pointer; argv outlives it. Closing
        // the client socket is what ends the unlimited receive below.
        std::thread server([listener, path = argv[2]] {
            const int client = ::accept(listener, nullptr, nullptr);
            sendFile(client, path);
            ::close(client);
        });
        const auto start = std::chrono::steady_clock::now();
        const int socket = connectTo(port);
        const long long received = receiveFile(socket, argv[3], -1);
        // Taken before join(), so the server thread's winding up is not counted. The join itself
        // is required: destroying a joinable std::thread terminates the program.
        const double elapsed = seconds(start);
        server.join();
        std::printf("%.6f %lld\n", elapsed, received);
        return 0;
    }
    if (mode == "download-devserver" && argc == 6) {
        const auto start = std::chrono::steady_clock::now();
        const int socket = connectTo(unsigned(std::atoi(argv[2])));
        const std::string request = "GET http://127.0.0.1:" + std::string(argv[2]) + "/<downloadAsset><agentToken>"
            + argv[3] + "</agentToken><metaTypeID>1</metaTypeID><filename>" + argv[4]
            + "</filename><fileOffset>0</fileOffset><fileLocationID>1</fileLocationID></downloadAsset> "
              "HTTP/1.0\r\n\r\n";
        sendAll(socket, request.data(), request.size());
        // Without a limit, everything the server sends until it closes is written and counted,
        // including any header before the file's bytes.
        const long long received = receiveFile(socket, argv[5], -1);
        std::printf("%.6f %lld\n", seconds(start), received);
        return 0;
    }
    if (mode == "upload-plain" && argc == 4) {
        unsigned port = 0;
        const int listener = listenOnLoopback(&port);
        const long long size = sizeOf(argv[2]);
        std::thread server([listener, size, out = argv[3]] {
            const int client = ::accept(listener, nullptr, nullptr);
            // The client keeps its connection open for the reply, so the server cannot wait for
            // its end and counts instead: the file plus the 6 bytes of "ENDMSG". A file of 100
            // bytes makes 106, and the marker lands in the output file too.
            receiveFile(client, out, size + 6);
            sendAll(client, "ACK", 3);
            ::close(client);
        });
        const auto start = std::chrono::steady_clock::now();
        const int socket = connectTo(port);
        sendFile(socket, argv[2]);
        sendAll(socket, "ENDMSG", 6);
        char ack[3];
        // MSG_WAITALL keeps a reply that arrives in pieces from being taken for a short one.
        if (::recv(socket, ack, sizeof ack, MSG_WAITALL) != 3)
            fail("acknowledgement");
        const double elapsed = seconds(start);
        server.join();
        std::printf("%.6f %lld\n", elapsed, size);
        return 0;
    }
    if (mode == "upload-devserver" && argc == 5) {
        const unsigned controlPort = unsigned(std::atoi(argv[2]));
        const std::string token = argv[3];
        const long long size = sizeOf(argv[4]);
        // Done before the clock starts. Its reply is ignored, so a refusal here does not stop the
        // run.
        command(controlPort, "<cleanUpload>" + identity(token) + "<extension>.bin</extension></cleanUpload>");
        const std::string reply
            = command(controlPort,
                      "<uploadAsset>" + identity(token)
                          + "<fileOffset>0</fileOffset><extension>.bin</extension><fileSize>" + std::to_string(size)
                          + "</fileSize><dataSize>65536</dataSize>"
                            "</uploadAsset>");
        const size_t portAt = reply.find("DynamicPort - ");
        // Both texts are needed: the acceptance, and the port that the data connection goes to.
        if (reply.find("ACK: Success") == std::string::npos || portAt == std::string::npos) {
            std::fprintf(stderr, "upload refused: %s\n", reply.c_str());
            return 1;
        }
        // 14 is the length of "DynamicPort - ", and atoi() stops at the first character that is no
        // digit: "DynamicPort - 5001ENDMSG" gives 5001.
        const unsigned dataPort = unsigned(std::atoi(reply.c_str() + portAt + 14));
        // The clock starts after the control exchange, so the time covers connecting to the data
        // port, sending and the acknowledgement, as in the plain upload.
        const auto start = std::chrono::steady_clock::now();
        const int socket = connectTo(dataPort);
        sendFile(socket, argv[4]);
        sendAll(socket, "ENDMSG", 6);
        const std::string acknowledgement = readReply(socket);
        const double elapsed = seconds(start);
        ::close(socket);
        if (acknowledgement.find("ACK: Success") == std::string::npos) {
            std::fprintf(stderr, "data refused: %s\n", acknowledgement.c_str());
            return 1;
        }
        // Runs after the time was taken, and only when the data was acknowledged.
        command(controlPort, "<cleanUpload>" + identity(token) + "<extension>.bin</extension></cleanUpload>");
        std::printf("%.6f %lld\n", elapsed, size);
        return 0;
    }
    std::fprintf(stderr, "usage: see the comment at the top of transfer_bench.cpp\n");
    return 2;
}
