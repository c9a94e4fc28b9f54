// The office list importer, the office files and the lookup of offices.
//
// office.dat: a 16-byte head (the mark "KVOFFICE" and the import's stamp),
// then one record per office in list order: a 12-byte head (the record's size
// in bytes, its head included; the code; the kind; three zero bytes), then
// the 13 fields, each a 16-bit length and its bytes.
//
// officeindex.dat: a 40-byte head (the mark "KVOFFIDX", the same stamp, the
// number of entries, the size of office.dat, the list's time in seconds since
// 1970, 0 when unknown), then one 16-byte entry per
// office (the code, four zero bytes, the record's offset in office.dat),
// sorted by code, offices of one code in list order.
//
// The stamp is new with every import: two files with different stamps, or an
// index that names another size of office.dat, are of different imports.
#include "offices/OfficeList.h"

#include "files/DataSet.h"
#include "files/StoreFiles.h"
#include "lists/ListFiles.h"
#include "text/Cp932.h"
#include "text/TextFold.h"
#include "text/WrittenText.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <random>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace storedetail;

namespace {

constexpr char kOfficeMark[8] = { 'K', 'V', 'O', 'F', 'F', 'I', 'C', 'E' };
constexpr char kIndexMark[8] = { 'K', 'V', 'O', 'F', 'F', 'I', 'D', 'X' };
constexpr std::string_view kFullWidthSpace = "\x81\x40";

#pragma pack(push, 1)
struct OfficeFileHead {
    char mark[8];
    std::uint64_t stamp;
};
struct OfficeRecHead {
    std::uint32_t size;
    std::int32_t zip;
    std::uint8_t kind;
    std::uint8_t reserved[3];
};
struct OfficeIndexHead {
    char mark[8];
    std::uint64_t stamp;
    std::int64_t count;
    std::int64_t officeBytes;
    std::int64_t listTime;
};
struct OfficeIndexRec {
    std::int32_t zip;
    std::uint32_t reserved;
    std::int64_t offset;
};
#pragma pack(pop)
static_assert(sizeof(OfficeFileHead) == 16);
static_assert(sizeof(OfficeRecHead) == 12);
static_assert(sizeof(OfficeIndexHead) == 40);
static_assert(sizeof(OfficeIndexRec) == 16);

// --- The list's lines ---------------------------------------------------------------

// Shown in a message: the start of a field, never a whole megabyte of it.
std::string shown(std::string_view field)
{
    constexpr std::size_t kShown = 40;
    std::string_view cut = field.substr(0, kShown);
    // Not inside a double-byte character.
    std::size_t whole = 0;
    while (whole < cut.size()) {
        const std::size_t step = IsCp932LeadByte(static_cast<unsigned char>(cut[whole])) ? 2 : 1;
        if (whole + step > cut.size()) break;
        whole += step;
    }
    return Cp932ToUtf8(cut.substr(0, whole)) + (field.size() > whole ? "…" : "");
}

// The byte position of the first character that is not code page 932, or npos.
std::size_t firstInvalidCp932(std::string_view line)
{
    std::size_t p = 0;
    while (p < line.size()) {
        const auto c = static_cast<unsigned char>(line[p]);
        if (c >= 0x20 && c < 0x7F) {
            ++p;
            continue;
        }
        if (c == '\t') {
            ++p;
            continue;
        }
        const Cp932Char ch = DecodeCp932Char(line.substr(p));
        if (ch.codePoint == 0 || ch.codePoint < 0x20 || ch.codePoint == 0x7F) return p;
        p += ch.size;
    }
    return std::string_view::npos;
}

// Splits a line of the office list: fields separated by commas, each either
// quoted (a doubled quote inside stands for one) or running to the next comma.
// Throws StoreError on an unclosed quote or text after a closing quote.
std::size_t splitOfficeLine(std::string_view line, std::array<std::string, kOfficeListFields>& fields)
{
    std::size_t count = 0;
    std::size_t p = 0;
    const std::size_t n = line.size();
    for (;;) {
        std::string scratch;
        std::string& value = count < fields.size() ? fields[count] : scratch;
        value.clear();
        ++count;
        if (p < n && line[p] == '"') {
            ++p;
            bool closed = false;
            while (p < n) {
                const std::size_t quote = line.find('"', p);
                if (quote == std::string_view::npos) break;
                value.append(line.substr(p, quote - p));
                p = quote + 1;
                if (p < n && line[p] == '"') {
                    value += '"';
                    ++p;
                    continue;
                }
                closed = true;
                break;
            }
            if (!closed) throw StoreError(std::to_string(count) + " 番目の項目の引用符（\"）が閉じられていません。");
            if (p < n && line[p] != ',')
                throw StoreError(std::to_string(count) + " 番目の項目の閉じ引用符の後に余分な文字があります。");
        } else {
            const std::size_t comma = line.find(',', p);
            const std::size_t stop = comma == std::string_view::npos ? n : comma;
            value.assign(line.substr(p, stop - p));
            p = stop;
        }
        if (p >= n) break;
        ++p; // the comma
    }
    return count;
}

bool isDigits(std::string_view text, std::size_t size)
{
    return text.size() == size && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

StoreError cutOff()
{
    return StoreError("行の途中で切れています（最後の行に改行がなく、項目が " + std::to_string(kOfficeListFields)
        + " 個そろっていません）。一覧ファイルが最後まで保存されているか確かめてください。");
}

// One line into `rec`; throws StoreError naming what is wrong with it.
// `ended` is false for a last line without a line break: one cut short
// there is refused as a file that was not saved whole.
void parseOfficeLine(std::string_view line, OfficeRecord& rec, bool ended)
{
    if (const std::size_t bad = firstInvalidCp932(line); bad != std::string_view::npos)
        throw StoreError(
            std::to_string(bad + 1) + " バイト目にシフト JIS（コードページ 932）の文字ではないバイトがあります。");
    std::size_t count = 0;
    try {
        count = splitOfficeLine(line, rec.fields);
    } catch (const StoreError&) {
        if (!ended) throw cutOff(); // inside a quoted field
        throw;
    }
    if (!ended && (count < kOfficeListFields || rec.fields.back().empty())) throw cutOff();
    if (count != kOfficeListFields) {
        const std::string counted = "項目の数が " + std::to_string(count) + " 個です";
        if (ListKindOfLine(line) == ListKind::National)
            throw StoreError(
                counted + "。全国の郵便番号の一覧（KEN_ALL.CSV）の行で、事業所の一覧（JIGYOSYO.CSV）ではありません。");
        throw StoreError(counted + "（事業所の一覧は " + std::to_string(kOfficeListFields) + " 個）。");
    }
    const std::string& municipality = rec.fields[OfficeRecord::Municipality];
    if (!isDigits(municipality, 5))
        throw StoreError(
            "1 番目の項目（全国地方公共団体コード）「" + shown(municipality) + "」が 5 桁の数字ではありません。");
    if (const int pref = StrToInt(municipality.substr(0, 2)); pref < 1 || pref > 47)
        throw StoreError("全国地方公共団体コード「" + municipality + "」の都道府県コード " + municipality.substr(0, 2)
            + " が 01 から 47 の間にありません。");
    const std::string& code = rec.fields[OfficeRecord::Code];
    if (!isDigits(code, 7)) throw StoreError("郵便番号「" + shown(code) + "」が 7 桁の数字ではありません。");
    const std::string& kind = rec.fields[OfficeRecord::Kind];
    if (kind != "0" && kind != "1")
        throw StoreError("種別「" + shown(kind) + "」が 0（大口事業所）でも 1（私書箱）でもありません。");
    const std::string& several = rec.fields[OfficeRecord::Several];
    if (several.size() != 1 || several[0] < '0' || several[0] > '3')
        throw StoreError("12 番目の項目（複数番号の有無）「" + shown(several) + "」が 0 から 3 ではありません。");
    if (!isDigits(rec.fields[OfficeRecord::Change], 1))
        throw StoreError("13 番目の項目（修正コード）「" + shown(rec.fields[OfficeRecord::Change])
            + "」が 1 桁の数字ではありません。");
    for (std::size_t i = 0; i < kOfficeListFields; ++i)
        if (rec.fields[i].size() > std::numeric_limits<std::uint16_t>::max())
            throw StoreError(std::to_string(i + 1) + " 番目の項目が長すぎます。");
    rec.Zip = StrToInt(code);
    rec.KindNo = static_cast<std::uint8_t>(kind[0] - '0');
}

std::uint64_t newStamp()
{
    std::random_device random;
    return (std::uint64_t { random() } << 32) ^ random();
}

// --- The importer ---------------------------------------------------------------------

class OfficeImporter {
public:
    OfficeImporter(const fs::path& csvPath, const fs::path& outFolder)
        : input(csvPath, File::Kind::List)
        , lock(outFolder)
        , repaired(RepairDataFolder(outFolder))
        , office(outFolder, kOfficeFile)
        , index(outFolder, kOfficeIndexFile)
        , folder(outFolder)
        , stamp(newStamp())
        , listTime(modificationTime(input))
    {
        OfficeFileHead head {};
        std::memcpy(head.mark, kOfficeMark, sizeof head.mark);
        head.stamp = stamp;
        office.append(head);
        officeBytes = sizeof head;
    }

    void run()
    {
        OfficeRecord rec;
        ForEachListLine(input, [this, &rec](std::string_view line, std::int64_t number, bool ended) {
            parseOfficeLine(toCp932(line, number), rec, ended);
            write(rec);
        });
        finish();
    }

private:
    enum class Encoding { Unknown, Cp932, Utf8 };

    // The list as code page 932, as the national importer takes it: a list
    // whose first line with other than ASCII text is UTF-8 (or that starts
    // with a byte order mark) is read as UTF-8 to the end and converted. A
    // line of the other encoding than the lines before it is refused, never
    // stored garbled.
    std::string_view toCp932(std::string_view line, std::int64_t number)
    {
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.remove_prefix(3);
            encoding = Encoding::Utf8;
        }
        const bool ascii
            = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) return line;
        if (encoding == Encoding::Unknown) encoding = IsUtf8(line) ? Encoding::Utf8 : Encoding::Cp932;
        if (encoding == Encoding::Cp932) {
            // No line of code page 932 text with a prefecture's name is UTF-8 as well.
            if (IsUtf8(line))
                throw StoreError("UTF-8 の行です（この一覧はそれまでの行がシフト JIS（コードページ 932）です）。");
            return line;
        }
        converted = Utf8ListLineToCp932(line);
        return converted;
    }

    // The list's date, as the national import takes it: the list file's time.
    static std::int64_t modificationTime(const File& file)
    {
        struct stat st { };
        return ::fstat(file.fd, &st) == 0 ? st.st_mtim.tv_sec : 0;
    }

    void write(const OfficeRecord& rec)
    {
        record.clear();
        OfficeRecHead head {};
        head.zip = rec.Zip;
        head.kind = rec.KindNo;
        record.resize(sizeof head);
        for (const std::string& field : rec.fields) {
            const auto len = static_cast<std::uint16_t>(field.size());
            record.append(reinterpret_cast<const char*>(&len), sizeof len);
            record.append(field);
        }
        head.size = static_cast<std::uint32_t>(record.size());
        std::memcpy(record.data(), &head, sizeof head);
        entries.push_back({ rec.Zip, 0, officeBytes });
        office.appendBytes(record);
        officeBytes += static_cast<std::int64_t>(record.size());
    }

    void finish()
    {
        // Offices of one code keep their list order, which is their offsets' order.
        std::sort(entries.begin(), entries.end(), [](const OfficeIndexRec& a, const OfficeIndexRec& b) {
            return a.zip != b.zip ? a.zip < b.zip : a.offset < b.offset;
        });
        OfficeIndexHead head {};
        std::memcpy(head.mark, kIndexMark, sizeof head.mark);
        head.stamp = stamp;
        head.count = static_cast<std::int64_t>(entries.size());
        head.officeBytes = officeBytes;
        head.listTime = listTime;
        index.append(head);
        for (const OfficeIndexRec& e : entries)
            index.append(e);
        office.finish();
        index.finish();
        const std::array<ReplacementFile*, 2> files { &office.replacement(), &index.replacement() };
        ReplaceFileSet(folder, kOfficeSet, files);
    }

    File input;
    FolderLock lock;
    bool repaired;
    PendingFile office, index;
    fs::path folder;
    std::uint64_t stamp;
    std::int64_t listTime;
    std::int64_t officeBytes = 0;
    std::string record;
    std::vector<OfficeIndexRec> entries;
    Encoding encoding = Encoding::Unknown;
    std::string converted;
};

// --- Reading the set ---------------------------------------------------------------------

StoreError mixedOffices(const std::string& what)
{
    return StoreError("事業所のデータファイルの組が揃っていません（" + what
        + "）。取り込みが途中で止まったか、別々の取り込みのファイルが混ざっています。事業所の一覧を取り込み直すと直りま"
          "す"
          "。");
}

bool isThere(const fs::path& file)
{
    struct stat st { };
    return ::lstat(file.c_str(), &st) == 0;
}

} // namespace

namespace storedetail {

// The two files open, checked against each other.
class OfficeSet {
public:
    // Null when neither file is there. Opened as every reader opens a set: an
    // office import killed halfway is repaired first, one that is running is
    // waited for (OpenRepaired).
    static std::shared_ptr<const OfficeSet> open(const fs::path& folder)
    {
        std::shared_ptr<const OfficeSet> set;
        OpenRepaired(folder, kOfficeSet, [&] {
            set.reset();
            const bool hasOffice = isThere(folder / kOfficeFile);
            const bool hasIndex = isThere(folder / kOfficeIndexFile);
            if (!hasOffice && !hasIndex) return true;
            if (!hasOffice) throw mixedOffices(std::string(kOfficeIndexFile) + " だけがあります");
            if (!hasIndex) throw mixedOffices(std::string(kOfficeFile) + " だけがあります");
            set = std::make_shared<const OfficeSet>(folder);
            return true;
        });
        return set;
    }

    explicit OfficeSet(const fs::path& folder)
        : office(folder / kOfficeFile, File::Kind::DataFile)
        , index(folder / kOfficeIndexFile, File::Kind::DataFile)
    {
        const std::int64_t officeSize = office.size();
        const std::int64_t indexSize = index.size();
        if (officeSize < static_cast<std::int64_t>(sizeof(OfficeFileHead))) throw office.damaged("先頭がありません");
        if (indexSize < static_cast<std::int64_t>(sizeof(OfficeIndexHead))) throw index.damaged("先頭がありません");
        OfficeFileHead officeHead;
        office.readAt(0, &officeHead, sizeof officeHead);
        index.readAt(0, &head, sizeof head);
        if (std::memcmp(officeHead.mark, kOfficeMark, sizeof kOfficeMark) != 0)
            throw office.damaged("事業所のデータファイルではありません");
        if (std::memcmp(head.mark, kIndexMark, sizeof kIndexMark) != 0)
            throw index.damaged("事業所の索引ファイルではありません");
        if (head.count < 0
            || head.count
                != (indexSize - static_cast<std::int64_t>(sizeof head)) / std::int64_t { sizeof(OfficeIndexRec) }
            || (indexSize - static_cast<std::int64_t>(sizeof head)) % std::int64_t { sizeof(OfficeIndexRec) } != 0)
            throw index.damaged("件数と大きさが合いません");
        if (officeHead.stamp != head.stamp || head.officeBytes != officeSize)
            throw mixedOffices(std::string(kOfficeFile) + " と " + kOfficeIndexFile + " は別々の取り込みのものです");
        size = officeSize;
    }

    std::int64_t count() const { return head.count; }
    std::int64_t listTime() const { return head.listTime; }

    void identity(std::vector<std::uint64_t>& out) const
    {
        for (const File* f : { &office, &index }) {
            struct stat st { };
            if (::fstat(f->fd, &st) != 0)
                throw StoreError(
                    "ファイル " + displayName(f->path) + " を調べられません: " + SystemErrorText(errno) + "。");
            out.insert(out.end(),
                { st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec) });
        }
    }

    // Entries first to first + n - 1 (within the count), as the file has them.
    std::string entries(std::int64_t first, std::int64_t n) const
    {
        std::string run(static_cast<std::size_t>(n) * sizeof(OfficeIndexRec), '\0');
        index.readAt(static_cast<std::int64_t>(sizeof head) + first * std::int64_t { sizeof(OfficeIndexRec) },
            run.data(), run.size());
        return run;
    }

    OfficeIndexRec entry(std::int64_t i) const
    {
        OfficeIndexRec e;
        index.readAt(static_cast<std::int64_t>(sizeof head) + i * std::int64_t { sizeof e }, &e, sizeof e);
        return e;
    }

    OfficeRecord record(const OfficeIndexRec& e) const
    {
        OfficeRecHead h;
        if (e.offset < static_cast<std::int64_t>(sizeof(OfficeFileHead))
            || e.offset > size - static_cast<std::int64_t>(sizeof h))
            throw index.damaged("索引が " + std::string(kOfficeFile) + " の範囲外を指しています");
        office.readAt(e.offset, &h, sizeof h);
        if (h.size < sizeof h || h.size > size - e.offset || h.zip != e.zip)
            throw office.damaged("索引の指すレコードが合いません");
        std::string body(h.size - sizeof h, '\0');
        office.readAt(e.offset + static_cast<std::int64_t>(sizeof h), body.data(), body.size());
        OfficeRecord rec;
        rec.Zip = h.zip;
        rec.KindNo = h.kind;
        if (!decodeFields(body, rec)) throw office.damaged("レコードの項目が壊れています");
        return rec;
    }

    // Every office in file order, read a block at a time.
    template <typename F> void forEach(F&& onOffice) const
    {
        constexpr std::size_t kBlock = 1 << 18;
        std::string buffer;
        std::int64_t pos = sizeof(OfficeFileHead);
        std::size_t begin = 0;
        OfficeRecord rec;
        while (pos < size || begin < buffer.size()) {
            if (buffer.size() - begin < sizeof(OfficeRecHead) || buffer.size() - begin < recordSizeAt(buffer, begin)) {
                buffer.erase(0, begin);
                begin = 0;
                const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, size - pos));
                if (want == 0) throw office.damaged("途中で終わっています");
                const std::size_t old = buffer.size();
                buffer.resize(old + want);
                office.readAt(pos, buffer.data() + old, want);
                pos += static_cast<std::int64_t>(want);
                continue;
            }
            OfficeRecHead h;
            std::memcpy(&h, buffer.data() + begin, sizeof h);
            if (h.size < sizeof h) throw office.damaged("レコードの大きさが壊れています");
            rec.Zip = h.zip;
            rec.KindNo = h.kind;
            if (!decodeFields(std::string_view(buffer).substr(begin + sizeof h, h.size - sizeof h), rec))
                throw office.damaged("レコードの項目が壊れています");
            begin += h.size;
            onOffice(rec);
        }
    }

private:
    static std::size_t recordSizeAt(const std::string& buffer, std::size_t begin)
    {
        if (buffer.size() - begin < sizeof(OfficeRecHead)) return sizeof(OfficeRecHead);
        std::uint32_t s;
        std::memcpy(&s, buffer.data() + begin, sizeof s);
        return std::max<std::size_t>(s, sizeof(OfficeRecHead));
    }

    static bool decodeFields(std::string_view body, OfficeRecord& rec)
    {
        std::size_t p = 0;
        for (std::string& field : rec.fields) {
            std::uint16_t len;
            if (body.size() - p < sizeof len) return false;
            std::memcpy(&len, body.data() + p, sizeof len);
            p += sizeof len;
            if (body.size() - p < len) return false;
            field.assign(body.substr(p, len));
            p += len;
        }
        return p == body.size();
    }

    File office;
    File index;
    OfficeIndexHead head {};
    std::int64_t size = 0;
};

} // namespace storedetail

namespace {

std::string hitLine(const OfficeRecord& rec)
{
    return FormatZip7(rec.Zip) + "," + rec.line();
}

} // namespace

std::string OfficeRecord::address() const
{
    return fields[PrefName] + fields[CityName] + fields[TownName] + fields[Block];
}

std::string OfficeRecord::line() const
{
    return address() + std::string(kFullWidthSpace) + fields[Name];
}

ListKind ListKindOfLine(std::string_view line)
{
    // Each by its own comma rules: the national ones split an unquoted field
    // at a space, which an office list need not quote.
    try {
        std::array<std::string, kOfficeListFields> fields;
        if (splitOfficeLine(line, fields) == kOfficeListFields) return ListKind::Office;
    } catch (const StoreError&) {
    }
    if (SplitCsvLine(line, 16).size() == 15) return ListKind::National;
    return ListKind::Other;
}

ListKind DetectListKind(const fs::path& csvPath)
{
    try {
        const File file(csvPath, File::Kind::List);
        LineReader reader(file);
        std::string_view line;
        if (reader.next(line)) return ListKindOfLine(line);
    } catch (const StoreError&) {
    }
    return ListKind::Other;
}

bool ImportJigyosyo(const fs::path& csvPath, const fs::path& outFolder, std::string* reason)
{
    return RunImport(reason, [&] { OfficeImporter(csvPath, outFolder).run(); });
}

std::shared_ptr<const OfficeSet> storedetail::OpenOfficeSet(const fs::path& folder)
{
    return OfficeSet::open(folder);
}

OfficeSetInfo storedetail::OfficeInfoOf(const OfficeSet* set)
{
    if (!set) return {};
    OfficeSetInfo info { true, set->count(), std::nullopt };
    const auto t = static_cast<std::time_t>(set->listTime());
    std::tm local {};
    if (set->listTime() > 0 && ::localtime_r(&t, &local))
        info.listDate = std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
            std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
            std::chrono::day(static_cast<unsigned>(local.tm_mday)));
    return info;
}

std::vector<OfficeRecord> storedetail::FindOfficesIn(const OfficeSet* set, std::int32_t code)
{
    std::vector<OfficeRecord> found;
    if (!set) return found;
    // The first entry with the code, by positioned reads of single entries.
    std::int64_t low = 0, high = set->count();
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (set->entry(mid).zip < code)
            low = mid + 1;
        else
            high = mid;
    }
    for (std::int64_t i = low; i < set->count(); ++i) {
        const OfficeIndexRec e = set->entry(i);
        if (e.zip != code) break;
        found.push_back(set->record(e));
    }
    return found;
}

std::vector<OfficeRecord> storedetail::OfficeCodes::find(std::int32_t code)
{
    if (!set) return {};
    if (!fenced && ++codes >= kFencesAfter) {
        // One pass over the index in blocks, keeping every kFence-th code.
        constexpr std::int64_t kChunk = 64 * kFence;
        for (std::int64_t first = 0; first < set->count(); first += kChunk) {
            const std::int64_t n = std::min(kChunk, set->count() - first);
            const std::string chunk = set->entries(first, n);
            for (std::int64_t i = 0; i < n; i += kFence) {
                OfficeIndexRec e;
                std::memcpy(&e, chunk.data() + i * sizeof e, sizeof e);
                fences.push_back(e.zip);
            }
        }
        fenced = true;
    }
    if (fences.empty()) return FindOfficesIn(set, code);
    // Fence j is entry j * kFence: the first entry with the code lies after
    // the last fence below it and not after the first fence at or above it.
    const auto j = static_cast<std::int64_t>(std::lower_bound(fences.begin(), fences.end(), code) - fences.begin());
    const std::int64_t low = j > 0 ? (j - 1) * kFence + 1 : 0;
    const std::int64_t high = j < static_cast<std::int64_t>(fences.size()) ? j * kFence + 1 : set->count();
    const std::string block = set->entries(low, high - low);
    const auto entryAt = [&](std::int64_t i) {
        if (i >= high) return set->entry(i);
        OfficeIndexRec e;
        std::memcpy(&e, block.data() + (i - low) * sizeof e, sizeof e);
        return e;
    };
    std::int64_t i = low;
    while (i < high && entryAt(i).zip < code)
        ++i;
    std::vector<OfficeRecord> found;
    for (; i < set->count(); ++i) {
        const OfficeIndexRec e = entryAt(i);
        if (e.zip != code) break;
        found.push_back(set->record(e));
    }
    return found;
}

void storedetail::OfficeFilesIdentity(const OfficeSet& set, std::vector<std::uint64_t>& identity)
{
    set.identity(identity);
}

OfficeSetInfo CheckOfficeSet(const fs::path& folder)
{
    return OfficeInfoOf(OpenOfficeSet(folder).get());
}

std::vector<OfficeRecord> FindOffices(const fs::path& folder, std::int32_t code)
{
    return FindOfficesIn(OpenOfficeSet(folder).get(), code);
}

void GetOfficesByZip(const fs::path& folder, std::string_view codeText, TArrayOfString& lines)
{
    const std::int32_t code = StrToInt(codeText);
    for (const OfficeRecord& rec : FindOffices(folder, code))
        lines.push_back(rec.line());
}

void GetOfficesByZip(std::string_view codeText, TArrayOfString& lines)
{
    GetOfficesByZip(DataDir, codeText, lines);
}

void ScanOfficesLoose(const fs::path& folder, const std::vector<TPrefectureRec>& prefectures, std::string_view text,
    const std::function<void(std::string_view hitLine)>& onHit)
{
    ScanOfficesLooseIn(OpenOfficeSet(folder).get(), prefectures, text, onHit);
}

void storedetail::ScanOfficesLooseIn(const OfficeSet* set, const std::vector<TPrefectureRec>& prefectures,
    std::string_view text, const std::function<void(std::string_view hitLine)>& onHit)
{
    const std::u16string names = FoldText(text, FoldFor::Names);
    std::u16string readings = FoldText(text, FoldFor::Readings);
    // Romaji is read as kana, long vowels collapsed on both sides. The office
    // list writes small kana large (ｶﾌﾞｼｷｶﾞｲｼﾔ): so are romaji's.
    const bool romaji
        = std::any_of(readings.begin(), readings.end(), [](char16_t u) { return u >= u'a' && u <= u'z'; });
    if (romaji) {
        const auto kana = RomajiToKana(readings);
        readings = kana ? *kana : std::u16string();
        static constexpr std::u16string_view small = u"ァィゥェォッャュョヮ", large = u"アイウエオツヤユヨワ";
        for (char16_t& u : readings)
            if (const auto at = small.find(u); at != std::u16string_view::npos) u = large[at];
        readings.resize(CollapseLongVowels(readings.data(), readings.size()));
    }
    // A code typed (1008940, 100-8940, full-width too): the offices with it.
    const auto code = ParseWrittenCode(text);
    if (names.empty() && readings.empty()) return;
    if (!set) return;
    std::vector<std::string> wanted;
    for (const TPrefectureRec& p : prefectures)
        wanted.push_back(p.Name.str());
    auto holds = [romaji](std::string_view raw, FoldFor kind, const std::u16string& needle) {
        if (needle.empty()) return false;
        std::u16string folded = FoldText(raw, kind);
        if (romaji && kind != FoldFor::Names) folded.resize(CollapseLongVowels(folded.data(), folded.size()));
        return folded.find(needle) != std::u16string::npos;
    };
    set->forEach([&](const OfficeRecord& rec) {
        // A prefecture name longer than the record's field is cut the same way.
        if (!wanted.empty()) {
            std::string_view pref = rec[OfficeRecord::PrefName];
            pref = pref.substr(0, 8);
            if (std::find(wanted.begin(), wanted.end(), pref) == wanted.end()) return;
        }
        const std::string& name = rec[OfficeRecord::Name];
        if (code) {
            if (rec.Zip == *code) onHit(hitLine(rec));
            return;
        }
        if (contains(name, text) || holds(name, FoldFor::Names, names)
            || holds(rec[OfficeRecord::Kana], FoldFor::Readings, readings))
            onHit(hitLine(rec));
    });
}
