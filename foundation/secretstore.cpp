/*
 * Seals and opens secrets with libsodium's secretbox under a per-user key held in a file. protect
 * loads the key, creating it when missing, seals the UTF-8 text behind a fresh random nonce and
 * prefixes the Base64 result. unprotect passes unprefixed text through, decodes it, loads the key
 * without ever creating one and opens the box. The key lives only in a local array for one call
 * and is zeroed after use.
 */
#include "secretstore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MSecretStore {

namespace {

const QLatin1String prefix("k7sbox1:");

bool readAll(int aFd, unsigned char* aData, size_t aSize)
{
    size_t done = 0;
    while (done < aSize) {
        const ssize_t n = ::read(aFd, aData + done, aSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero count, meaning end of file, fails, so a key file shorter than the key is refused;
        // an interrupted call is retried.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int aFd, const unsigned char* aData, size_t aSize)
{
    size_t done = 0;
    while (done < aSize) {
        const ssize_t n = ::write(aFd, aData + done, aSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the key; with aCreate, makes a new one when there is none. The file is created
// with mode 0600 from the start, and a key file that others may read is refused.
bool loadKey(unsigned char (&aKey)[crypto_secretbox_KEYBYTES], bool aCreate)
{
    if (sodium_init() < 0)
        return false;
    const QByteArray path = QFile::encodeName(keyFilePath());
    // With O_NOFOLLOW, a symbolic link at the key path fails to open instead of being followed.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a missing file is replaced by a new key, and only for protect: unprotect must not make
    // a key that could open nothing stored before.
    if (fd < 0 && errno == ENOENT && aCreate) {
        const QByteArray dir = QFile::encodeName(QFileInfo(keyFilePath()).absolutePath());
        QDir().mkpath(QFile::decodeName(dir));
        ::chmod(dir.constData(), 0700);
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            crypto_secretbox_keygen(aKey);
            const bool written = writeAll(fd, aKey, sizeof aKey) && ::fsync(fd) == 0;
            ::close(fd);
            // On failure, the partly written file is removed below, so the next call makes a new
            // key rather than refusing one of the wrong size.
            if (written)
                return true;
            ::unlink(path.constData());
            sodium_memzero(aKey, sizeof aKey);
            return false;
        }
        // EEXIST means another call made the file between the two opens; its key is then read
        // below instead of being overwritten.
        if (errno != EEXIST)
            return false;
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return false;
    struct stat info {};
    // A group- or world-readable file is refused, e.g. mode 0644, whose 044 bits are set.
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(sizeof aKey)
        && readAll(fd, aKey, sizeof aKey);
    ::close(fd);
    if (!ok)
        sodium_memzero(aKey, sizeof aKey);
    return ok;
}

} // namespace

QString keyFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String("/.config");
    return base + QLatin1String("/K7Driver/secret.key");
}

bool isProtected(const QString& aStored)
{
    return aStored.startsWith(prefix);
}

std::optional<QString> protect(const QString& aSecret)
{
    if (aSecret.isEmpty())
        return QString();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, true))
        return std::nullopt;
    const QByteArray plain = aSecret.toUtf8();
    // The layout is the nonce, then the MAC and ciphertext: with 24 nonce bytes and 16 MAC bytes,
    // a 5-byte secret seals into 45 bytes.
    QByteArray sealed(static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), out, key);
    sodium_memzero(key, sizeof key);
    return prefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unprotect(const QString& aStored)
{
    if (!isProtected(aStored))
        return aStored;
    const QByteArray sealed = QByteArray::fromBase64(aStored.mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const int overhead = static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Too short to hold a nonce and a MAC; this also covers text that failed to decode and came
    // back empty.
    if (sealed.size() < overhead)
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, false))
        return std::nullopt;
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                                  static_cast<unsigned long long>(sealed.size()) - crypto_secretbox_NONCEBYTES, in, key);
    sodium_memzero(key, sizeof key);
    if (opened != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace MSecretStore
