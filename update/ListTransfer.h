// The HTTP exchange of a list download (HEAD, then GET), apart from the rest
// of the update: Qt Network and the libraries behind it (Kerberos, libproxy)
// cost every start of the window the time to load them, and only a download
// needs them. The program gets its transfer from a module loaded at the first
// download (ListTransferLoaded.cpp); kivona-tool's helper and the tests link
// it in (ListTransferLinked.cpp).
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QIODevice;

struct ListTransferLimits {
    // The largest body accepted, announced or not.
    qint64 maxBytes = 0;
    // No byte for this long ends the transfer; zero waits as long as the server keeps the connection.
    std::chrono::milliseconds stallTimeout { 0 };
};

struct ListTransferEvents {
    // The length the server announced (-1 when it did not), before the body.
    std::function<void(qint64 length)> begin;
    // The bytes received so far, as the body arrives.
    std::function<void(qint64 received)> work;
};

class ListTransfer {
public:
    virtual ~ListTransfer() = default;
    // HEAD, then GET of `address` (a checked http or https address), the body
    // written to `stream` as it arrives. True with the length received; false
    // with the reason (UTF-8, Japanese) on any failure.
    virtual bool fetch(const QUrl& address, QIODevice& stream, const ListTransferLimits& limits,
        const ListTransferEvents& events, qint64* received, QString* reason)
        = 0;
    // Ends a running fetch as a failure for `why`. Harmless when none runs.
    virtual void abort(const QString& why) = 0;
    virtual bool running() const = 0;
};

// A transfer, or null with the reason when there is none to be had.
std::unique_ptr<ListTransfer> MakeListTransfer(QString* reason);
// The window's way (ListTransferLoaded.cpp): a transfer from the module file `module`.
std::unique_ptr<ListTransfer> LoadListTransfer(const std::filesystem::path& module, QString* reason);

// What the module gives: a new transfer, owned by the caller.
extern "C" ListTransfer* kivona_make_list_transfer();
inline constexpr const char* kListTransferEntry = "kivona_make_list_transfer";
// The module's file: beside the program in a build folder, else beside kivona-tool's helper.
inline constexpr const char* kListTransferModule = "kivona-download.so";
