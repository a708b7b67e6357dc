// The string operation's file, folder and query operations: load a text file or answer a query
// about the running game, write a text file, list a folder, and load a file as Base64. Files are
// read through the file layer (archives included); writes and listings stay in the game folder.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/tileset.h"
#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/string_operation_files.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "os/stop_signals.h"
#include "presentation/picture_table.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "sound/sound_manager.h"
#include "text/text_convert.h"
#include "text/text_utils.h"

namespace {

const std::string kByteOrderMark("\xEF\xBB\xBF", 3);
constexpr uint64_t kMaxReadBytes = uint64_t{1} << 30;

const char* const kOutsideTitle =
    "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";
const char* const kOutsideMessage = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

// ":" and ".." alone would let absolute Linux names through; every name an event reads, writes or
// lists must also be a safe game path that resolves inside the game folder, symlinks included.
bool LeavesGameFolder(const std::string& name) {
    return name.find(':') != std::string::npos || name.find("..") != std::string::npos ||
           !IsSafeGamePath(name, 1);
}

void ReportOutsideFolder() {
    if (!g_TestPlay) return;
    ReportError(LocalizeText(kOutsideTitle), LocalizeText(kOutsideMessage), BuildProcessingPointText());
}

std::string GameCodePage() { return g_LocaleNames[g_TextCodePage]; }

bool HasEncodingArgument(const EventCommand& command) { return command.args.size() >= 5; }

// ---- Queries ----------------------------------------------------------------------------------

std::string SoundTimeQuery(const std::string& name) {
    if (LeavesGameFolder(name)) return "-1";
    return IntToText(MeasureSoundFileMs(name));
}

std::string FileExistQuery(const std::string& name) {
    if (LeavesGameFolder(name)) return "0";
    const intptr_t search = FindFirstDataFile(name.c_str(), nullptr);
    if (search == -1) return "0";
    EndDataFileSearch(search);
    return "1";
}

std::string CommonEventIdQuery(const std::string& name) {
    const auto it = g_CommonEventNameIndex.find(name);
    return it == g_CommonEventNameIndex.end() ? "-1" : IntToText(it->second);
}

std::string MapEventIdQuery(const std::string& name) {
    const auto it = g_Map.eventNameIndex.find(name);
    return it == g_Map.eventNameIndex.end() ? "-1" : IntToText(it->second);
}
// Of several events with one id the last in the list answers.
std::string MapEventNameQuery(const std::string& id) {
    const int n = CAtoi(id.c_str());
    std::string found = "<<NotFound>>";
    for (const Game_Event& event : g_Map.events) {
        if (event.id == n) found = event.data->name;
    }
    return found;
}
// n is a position in the event list, not an id.
std::string MapEventFileQuery(const std::string& index) {
    const int n = CAtoi(index.c_str());
    if (n < 0 || n >= static_cast<int>(g_Map.events.size())) return "<<NotFound>>";
    const Game_Event& event = g_Map.events[static_cast<size_t>(n)];
    if (event.tileId >= 0) return "<TILE>" + std::to_string(int64_t{event.tileId} + 32);
    std::string result = event.charaChipFile;
    for (const std::string& overlay : event.overlayChips) result += "\n" + overlay;
    return result;
}

std::string PictureFileQuery(const std::string& number) {
    return GetPictureSourceText(CAtoi(number.c_str()));
}

// 0 the tileset's base image, 1 to 31 its autotile images.
std::string TileFileQuery(const std::string& index) {
    const int n = CAtoi(index.c_str());
    if (n < 0 || n >= TileSet::kChipFileCount) return "<<NotFound>>";
    return g_Map.tileset.ChipFile(n);
}

std::string StringWidthQuery(const Game_Interpreter& interp, std::string text) {
    // Every backslash, written or stored, counts as one narrow character and expands nothing.
    text = ReplaceAll(ReplaceAll(std::move(text), "\\", "X"), kStoredBackslash, "X");
    text = CodedTextToPlainText(ExpandForStringOperation(interp, text));
    text = ReplaceAll(ReplaceAll(std::move(text), "\r\n", ""), "\n", "");
    return IntToText(GetTextDisplayWidth(text.c_str()));
}

// The query's result, or false when the source names no query.
bool AnswerQuery(const Game_Interpreter& interp, const std::string& source, std::string& result) {
    if (!source.starts_with("<<")) return false;
    struct Query {
        const char* keyword;
        int kind;
    };
    static const Query kQueries[] = {
        {"<<GET_SOUNDTIME>>", 0},
        {"<<GET_FILE_EXIST>>", 1},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>", 2},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>", 3},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>", 4},
        {"<<GET_FILENAME_FROM_PICTURE>>", 5},
        {"<<GET_TILE_FILENAME>>", 6},
        {"<<GET_MAPEV_FILENAME>>", 7},
        {"<<GET_STRING_WIDTH_COUNT>>", 8},
    };
    for (const Query& query : kQueries) {
        const std::string keyword = query.keyword;
        if (!source.starts_with(keyword)) continue;
        const std::string argument = source.substr(keyword.size());
        switch (query.kind) {
        case 0: result = SoundTimeQuery(argument); break;
        case 1: result = FileExistQuery(argument); break;
        case 2: result = MapEventIdQuery(argument); break;
        case 3: result = MapEventNameQuery(argument); break;
        case 4: result = CommonEventIdQuery(argument); break;
        case 5: result = PictureFileQuery(argument); break;
        case 6: result = TileFileQuery(argument); break;
        case 7: result = MapEventFileQuery(argument); break;
        default: result = StringWidthQuery(interp, argument); break;
        }
        return true;
    }
    return false;
}

// ---- Files ------------------------------------------------------------------------------------

enum class NamedFile { kRefused, kMissing, kRead };

// The file `source` names, read into `bytes`. A name leaving the game folder is reported and
// refused; a file that cannot be read turns `source` into "<NoFile>".
NamedFile ReadNamedFile(std::string& source, std::vector<uint8_t>& bytes) {
    if (LeavesGameFolder(source)) {
        ReportOutsideFolder();
        return NamedFile::kRefused;
    }
    const ReadOutcome read = ReadWholeDataFile(source.c_str(), bytes, kMaxReadBytes);
    if (read != ReadOutcome::kRead) {
        // A read a stop cut short is no missing file: the command ends there, the text untouched.
        if (read == ReadOutcome::kStopped) return NamedFile::kRefused;
        source = "<NoFile>";
        return NamedFile::kMissing;
    }
    return NamedFile::kRead;
}

// Operation 0x500 on a file name. False when the name is refused.
bool LoadTextFile(const EventCommand& command, std::string& source) {
    std::vector<uint8_t> bytes;
    const NamedFile file = ReadNamedFile(source, bytes);
    if (file != NamedFile::kRead) return file == NamedFile::kMissing;
    std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));

    const bool convert = HasEncodingArgument(command) && command.args[4] != 0 ? command.args[4] == 2
                                                                               : !IsValidUtf8(text.c_str());
    if ((!text.starts_with(kByteOrderMark) && convert) || g_BasicData.IsUtf8() == 0) {
        text = LocaleTextToUtf8(text.c_str(), nullptr, GameCodePage());
    }
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    source = std::move(text);
    return true;
}

bool LoadBase64File(std::string& source) {
    std::vector<uint8_t> bytes;
    const NamedFile file = ReadNamedFile(source, bytes);
    if (file != NamedFile::kRead) return file == NamedFile::kMissing;
    source = EncodeBase64(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

// Operation 0x600. It always ends the command.
void WriteTextFileOperation(const EventCommand& command, const std::string& source, const std::string& current) {
    if (source.empty() && g_TestPlay) {
        ReportError(LocalizeText("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                    BuildProcessingPointText(), "");
        return;
    }
    if (source.find(':') != std::string::npos || source.find("..") != std::string::npos) {
        ReportOutsideFolder();
        return;
    }
    const std::string name = ControlCodesToEscapes(source);
    if (!IsSafeGamePath(name, 1)) {
        ReportError(LocalizeText(kOutsideMessage), source, BuildProcessingPointText());
        return;
    }
    CreateFoldersUnder(name, g_GameFolder);
    // Asked of the names the file lands under, folded as the resolver matches them, so neither
    // "BasicData /x.dat" nor a spelling that only Unicode folding takes alike is a way into BasicData.
    const std::string folded = SameNameKey(name);
    if (folded.find("basicdata/") != std::string::npos &&
        (folded.find(".dat") != std::string::npos || folded.find(".project") != std::string::npos)) {
        ReportError(LocalizeText("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                    name, BuildProcessingPointText());
        return;
    }

    std::string body = ControlCodesToEscapes(current);
    if (g_BasicData.IsUtf8() == 0) body = WideToLocaleText(Utf8ToWide(body.c_str()), GameCodePage());
    if (HasEncodingArgument(command) && command.args[4] == 1 && !body.starts_with(kByteOrderMark)) {
        body.insert(0, kByteOrderMark);
    }
    body = ToCrLf(body, CrLfRule::kEveryLf);
    // A failed write of any kind leaves the old file as it was and is reported like a failed open.
    if (!WriteGameFile(name, body)) {
        ReportError(LocalizeText("【テキスト出力】 ファイルを出力できませんでした。"),
                    LocalizeText("フォルダが存在しないか、アクセス制限されている可能性があります"), name);
    }
}

// Names in the order the game's folder listings had: ASCII letters compared upper-cased, then
// the exact bytes (UTF-8 byte order is code-point order).
bool ListingOrder(const std::string& a, const std::string& b) {
    const std::string ua = UpperAscii(a);
    const std::string ub = UpperAscii(b);
    if (ua != ub) return ua < ub;
    return a < b;
}

// Operation 0x700. False when the command ends.
bool ListFolder(std::string& source) {
    const std::string name = ControlCodesToEscapes(source);
    if (LeavesGameFolder(name)) {
        if (g_TestPlay) ReportError(LocalizeText(kOutsideTitle), name, BuildProcessingPointText());
        return false;
    }
    if (!name.empty() && !GamePathExists(name)) {
        ReportError(LocalizeText("【文字列操作】指定されたフォルダが存在しません。"), name, BuildProcessingPointText());
        return false;
    }
    if (!GamePathIsFolder(name)) {
        source = "<<ERROR>>";
        return true;
    }
    std::vector<GameFolderEntry> entries;
    std::vector<std::string> names;
    if (ListGameFolder(name, entries)) {
        for (const GameFolderEntry& entry : entries) names.push_back(entry.name);
    } else if (StopCutARead()) {
        // A listing a stop cut short is no empty folder: the target keeps its text.
        return false;
    }
    std::sort(names.begin(), names.end(), ListingOrder);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += '\n';
        list += names[i];
    }
    source = std::move(list);
    return true;
}

}  // namespace

bool RunStringFileOperation(int32_t operation, Game_Interpreter& interp, const EventCommand& command,
                            std::string& source, const std::string& current) {
    switch (operation) {
    case 0x500: {
        source = ControlCodesToEscapes(source);
        std::string answer;
        if (AnswerQuery(interp, source, answer)) {
            source = std::move(answer);
            return true;
        }
        return LoadTextFile(command, source);
    }
    case 0x600:
        WriteTextFileOperation(command, source, current);
        return false;
    case 0x700:
        return ListFolder(source);
    case 0xE00:
        source = ControlCodesToEscapes(source);
        return LoadBase64File(source);
    default:
        return true;
    }
}
