// The system's reason for a failed call in the program's own words, Japanese
// like every other message; strerror's English text only for the rare rest,
// with its number.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

inline std::string SystemErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "ファイルまたはフォルダーがありません";
    case EACCES:
    case EPERM:
        return "アクセスが許可されていません";
    case EISDIR:
        return "フォルダーです";
    case ENOTDIR:
        return "途中の名前がフォルダーではありません";
    case ELOOP:
        return "シンボリックリンクが循環しているか、深すぎます";
    case ENAMETOOLONG:
        return "名前が長すぎます";
    case ENOSPC:
        return "ディスクの空きがありません";
    case EDQUOT:
        return "ディスクの割り当て量を超えました";
    case EFBIG:
        return "ファイルが大きすぎます";
    case EROFS:
        return "読み取り専用のファイルシステムです";
    case EIO:
        return "入出力エラーが起きました";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます";
    case ENOMEM:
        return "メモリが足りません";
    case EBUSY:
        return "使用中です";
    case EXDEV:
        return "別のファイルシステムにあります";
    case EEXIST:
        return "同じ名前のものがすでにあります";
    case ENOTEMPTY:
        return "フォルダーが空ではありません";
    default:
        return "システムエラー " + std::to_string(error) + "（" + std::strerror(error) + "）";
    }
}
