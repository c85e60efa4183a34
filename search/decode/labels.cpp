// The label table: every label a browser knows for the encodings above,
// lower case. iso-8859-1, us-ascii and their aliases read as windows-1252,
// and iso-8859-9 as windows-1254, as browsers read them.
#include <cstring>

#include "search/decode/charset.h"

namespace {

// Turns the charset label written in a message into an Encoding, and an Encoding into the name
// iconv is given for it. The two steps use separate constant tables: the first is searched by
// text, the second is indexed by the enum's value, so a new encoding needs its labels in one and
// its name at the matching place in the other. An unknown label comes out as ENC_NONE, the value
// DecodeHeaderValue also passes for plain header text. Nothing here is modified after start-up, so
// calls may come from several threads and in either order.
struct Label {
  const char* psz;
  Encoding enc;
};

// Rows are grouped by encoding and not sorted by label, so the search has to be linear. Labels
// must be written in lower case, because the input is lowered before the comparison and an upper
// case letter here would never match. Several labels may share one encoding: "gb2312" and "gbk"
// both give ENC_GBK, and "utf-16" without a byte order gives ENC_UTF16LE. The longest label,
// "cseucpkdfmtjapanese", has 19 characters; one of more than 23 would also need a larger buffer in
// LookupCharset.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", ENC_UTF8}, {"unicode11utf8", ENC_UTF8}, {"unicode20utf8", ENC_UTF8},
    {"utf-8", ENC_UTF8}, {"utf8", ENC_UTF8}, {"x-unicode20utf8", ENC_UTF8},
    {"866", ENC_IBM866}, {"cp866", ENC_IBM866}, {"csibm866", ENC_IBM866}, {"ibm866", ENC_IBM866},
    {"csisolatin2", ENC_ISO8859_2}, {"iso-8859-2", ENC_ISO8859_2}, {"iso-ir-101", ENC_ISO8859_2},
    {"iso8859-2", ENC_ISO8859_2}, {"iso88592", ENC_ISO8859_2}, {"iso_8859-2", ENC_ISO8859_2},
    {"iso_8859-2:1987", ENC_ISO8859_2}, {"l2", ENC_ISO8859_2}, {"latin2", ENC_ISO8859_2},
    {"csisolatin3", ENC_ISO8859_3}, {"iso-8859-3", ENC_ISO8859_3}, {"iso-ir-109", ENC_ISO8859_3},
    {"iso8859-3", ENC_ISO8859_3}, {"iso88593", ENC_ISO8859_3}, {"iso_8859-3", ENC_ISO8859_3},
    {"iso_8859-3:1988", ENC_ISO8859_3}, {"l3", ENC_ISO8859_3}, {"latin3", ENC_ISO8859_3},
    {"csisolatin4", ENC_ISO8859_4}, {"iso-8859-4", ENC_ISO8859_4}, {"iso-ir-110", ENC_ISO8859_4},
    {"iso8859-4", ENC_ISO8859_4}, {"iso88594", ENC_ISO8859_4}, {"iso_8859-4", ENC_ISO8859_4},
    {"iso_8859-4:1988", ENC_ISO8859_4}, {"l4", ENC_ISO8859_4}, {"latin4", ENC_ISO8859_4},
    {"csisolatincyrillic", ENC_ISO8859_5}, {"cyrillic", ENC_ISO8859_5},
    {"iso-8859-5", ENC_ISO8859_5}, {"iso-ir-144", ENC_ISO8859_5}, {"iso8859-5", ENC_ISO8859_5},
    {"iso88595", ENC_ISO8859_5}, {"iso_8859-5", ENC_ISO8859_5}, {"iso_8859-5:1988", ENC_ISO8859_5},
    {"arabic", ENC_ISO8859_6}, {"asmo-708", ENC_ISO8859_6}, {"csiso88596e", ENC_ISO8859_6},
    {"csiso88596i", ENC_ISO8859_6}, {"csisolatinarabic", ENC_ISO8859_6}, {"ecma-114", ENC_ISO8859_6},
    {"iso-8859-6", ENC_ISO8859_6}, {"iso-8859-6-e", ENC_ISO8859_6}, {"iso-8859-6-i", ENC_ISO8859_6},
    {"iso-ir-127", ENC_ISO8859_6}, {"iso8859-6", ENC_ISO8859_6}, {"iso88596", ENC_ISO8859_6},
    {"iso_8859-6", ENC_ISO8859_6}, {"iso_8859-6:1987", ENC_ISO8859_6},
    {"csisolatingreek", ENC_ISO8859_7}, {"ecma-118", ENC_ISO8859_7}, {"elot_928", ENC_ISO8859_7},
    {"greek", ENC_ISO8859_7}, {"greek8", ENC_ISO8859_7}, {"iso-8859-7", ENC_ISO8859_7},
    {"iso-ir-126", ENC_ISO8859_7}, {"iso8859-7", ENC_ISO8859_7}, {"iso88597", ENC_ISO8859_7},
    {"iso_8859-7", ENC_ISO8859_7}, {"iso_8859-7:1987", ENC_ISO8859_7}, {"sun_eu_greek", ENC_ISO8859_7},
    {"csiso88598e", ENC_ISO8859_8}, {"csisolatinhebrew", ENC_ISO8859_8}, {"hebrew", ENC_ISO8859_8},
    {"iso-8859-8", ENC_ISO8859_8}, {"iso-8859-8-e", ENC_ISO8859_8}, {"iso-ir-138", ENC_ISO8859_8},
    {"iso8859-8", ENC_ISO8859_8}, {"iso88598", ENC_ISO8859_8}, {"iso_8859-8", ENC_ISO8859_8},
    {"iso_8859-8:1988", ENC_ISO8859_8}, {"visual", ENC_ISO8859_8}, {"csiso88598i", ENC_ISO8859_8},
    {"iso-8859-8-i", ENC_ISO8859_8}, {"logical", ENC_ISO8859_8},
    {"csisolatin6", ENC_ISO8859_10}, {"iso-8859-10", ENC_ISO8859_10}, {"iso-ir-157", ENC_ISO8859_10},
    {"iso8859-10", ENC_ISO8859_10}, {"iso885910", ENC_ISO8859_10}, {"l6", ENC_ISO8859_10},
    {"latin6", ENC_ISO8859_10},
    {"iso-8859-13", ENC_ISO8859_13}, {"iso8859-13", ENC_ISO8859_13}, {"iso885913", ENC_ISO8859_13},
    {"iso-8859-14", ENC_ISO8859_14}, {"iso8859-14", ENC_ISO8859_14}, {"iso885914", ENC_ISO8859_14},
    {"csisolatin9", ENC_ISO8859_15}, {"iso-8859-15", ENC_ISO8859_15}, {"iso8859-15", ENC_ISO8859_15},
    {"iso885915", ENC_ISO8859_15}, {"iso_8859-15", ENC_ISO8859_15}, {"l9", ENC_ISO8859_15},
    {"iso-8859-16", ENC_ISO8859_16},
    {"cskoi8r", ENC_KOI8_R}, {"koi", ENC_KOI8_R}, {"koi8", ENC_KOI8_R}, {"koi8-r", ENC_KOI8_R},
    {"koi8_r", ENC_KOI8_R}, {"koi8-ru", ENC_KOI8_U}, {"koi8-u", ENC_KOI8_U},
    {"csmacintosh", ENC_MACINTOSH}, {"mac", ENC_MACINTOSH}, {"macintosh", ENC_MACINTOSH},
    {"x-mac-roman", ENC_MACINTOSH},
    {"dos-874", ENC_WINDOWS_874}, {"iso-8859-11", ENC_WINDOWS_874}, {"iso8859-11", ENC_WINDOWS_874},
    {"iso885911", ENC_WINDOWS_874}, {"tis-620", ENC_WINDOWS_874}, {"windows-874", ENC_WINDOWS_874},
    {"cp1250", ENC_WINDOWS_1250}, {"windows-1250", ENC_WINDOWS_1250}, {"x-cp1250", ENC_WINDOWS_1250},
    {"cp1251", ENC_WINDOWS_1251}, {"windows-1251", ENC_WINDOWS_1251}, {"x-cp1251", ENC_WINDOWS_1251},
    {"ansi_x3.4-1968", ENC_WINDOWS_1252}, {"ascii", ENC_WINDOWS_1252}, {"cp1252", ENC_WINDOWS_1252},
    {"cp819", ENC_WINDOWS_1252}, {"csisolatin1", ENC_WINDOWS_1252}, {"ibm819", ENC_WINDOWS_1252},
    {"iso-8859-1", ENC_WINDOWS_1252}, {"iso-ir-100", ENC_WINDOWS_1252},
    {"iso8859-1", ENC_WINDOWS_1252}, {"iso88591", ENC_WINDOWS_1252}, {"iso_8859-1", ENC_WINDOWS_1252},
    {"iso_8859-1:1987", ENC_WINDOWS_1252}, {"l1", ENC_WINDOWS_1252}, {"latin1", ENC_WINDOWS_1252},
    {"us-ascii", ENC_WINDOWS_1252}, {"windows-1252", ENC_WINDOWS_1252},
    {"x-cp1252", ENC_WINDOWS_1252},
    {"cp1253", ENC_WINDOWS_1253}, {"windows-1253", ENC_WINDOWS_1253}, {"x-cp1253", ENC_WINDOWS_1253},
    {"cp1254", ENC_WINDOWS_1254}, {"csisolatin5", ENC_WINDOWS_1254}, {"iso-8859-9", ENC_WINDOWS_1254},
    {"iso-ir-148", ENC_WINDOWS_1254}, {"iso8859-9", ENC_WINDOWS_1254}, {"iso88599", ENC_WINDOWS_1254},
    {"iso_8859-9", ENC_WINDOWS_1254}, {"iso_8859-9:1989", ENC_WINDOWS_1254}, {"l5", ENC_WINDOWS_1254},
    {"latin5", ENC_WINDOWS_1254}, {"windows-1254", ENC_WINDOWS_1254}, {"x-cp1254", ENC_WINDOWS_1254},
    {"cp1255", ENC_WINDOWS_1255}, {"windows-1255", ENC_WINDOWS_1255}, {"x-cp1255", ENC_WINDOWS_1255},
    {"cp1256", ENC_WINDOWS_1256}, {"windows-1256", ENC_WINDOWS_1256}, {"x-cp1256", ENC_WINDOWS_1256},
    {"cp1257", ENC_WINDOWS_1257}, {"windows-1257", ENC_WINDOWS_1257}, {"x-cp1257", ENC_WINDOWS_1257},
    {"cp1258", ENC_WINDOWS_1258}, {"windows-1258", ENC_WINDOWS_1258}, {"x-cp1258", ENC_WINDOWS_1258},
    {"x-mac-cyrillic", ENC_MAC_CYRILLIC}, {"x-mac-ukrainian", ENC_MAC_CYRILLIC},
    {"chinese", ENC_GBK}, {"csgb2312", ENC_GBK}, {"csiso58gb231280", ENC_GBK}, {"gb2312", ENC_GBK},
    {"gb_2312", ENC_GBK}, {"gb_2312-80", ENC_GBK}, {"gbk", ENC_GBK}, {"iso-ir-58", ENC_GBK},
    {"x-gbk", ENC_GBK}, {"gb18030", ENC_GB18030},
    {"big5", ENC_BIG5}, {"big5-hkscs", ENC_BIG5}, {"cn-big5", ENC_BIG5}, {"csbig5", ENC_BIG5},
    {"x-x-big5", ENC_BIG5},
    {"cseucpkdfmtjapanese", ENC_EUC_JP}, {"euc-jp", ENC_EUC_JP}, {"x-euc-jp", ENC_EUC_JP},
    {"csiso2022jp", ENC_ISO2022_JP}, {"iso-2022-jp", ENC_ISO2022_JP},
    {"csshiftjis", ENC_SHIFT_JIS}, {"ms932", ENC_SHIFT_JIS}, {"ms_kanji", ENC_SHIFT_JIS},
    {"shift-jis", ENC_SHIFT_JIS}, {"shift_jis", ENC_SHIFT_JIS}, {"sjis", ENC_SHIFT_JIS},
    {"windows-31j", ENC_SHIFT_JIS}, {"x-sjis", ENC_SHIFT_JIS},
    {"cseuckr", ENC_EUC_KR}, {"csksc56011987", ENC_EUC_KR}, {"euc-kr", ENC_EUC_KR},
    {"iso-ir-149", ENC_EUC_KR}, {"korean", ENC_EUC_KR}, {"ks_c_5601-1987", ENC_EUC_KR},
    {"ks_c_5601-1989", ENC_EUC_KR}, {"ksc5601", ENC_EUC_KR}, {"ksc_5601", ENC_EUC_KR},
    {"windows-949", ENC_EUC_KR},
    {"csiso2022kr", ENC_ISO2022_KR}, {"iso-2022-kr", ENC_ISO2022_KR},
    {"iso-2022-cn", ENC_ISO2022_CN}, {"iso-2022-cn-ext", ENC_ISO2022_CN},
    {"unicodefffe", ENC_UTF16BE}, {"utf-16be", ENC_UTF16BE},
    {"csunicode", ENC_UTF16LE}, {"iso-10646-ucs-2", ENC_UTF16LE}, {"ucs-2", ENC_UTF16LE},
    {"unicode", ENC_UTF16LE}, {"unicodefeff", ENC_UTF16LE}, {"utf-16", ENC_UTF16LE},
    {"utf-16le", ENC_UTF16LE},
    {"x-user-defined", ENC_X_USER_DEFINED},
};

// Indexed by Encoding. The Shift_JIS, EUC-KR and Big5 of browsers are
// Microsoft's and Hong Kong's supersets; their GBK is GB18030.
constexpr const char* kIconv[ENC_COUNT] = {
    nullptr,        nullptr,        "IBM866",      "ISO-8859-2",   "ISO-8859-3",  "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",  "ISO-8859-8",   "ISO-8859-10", "ISO-8859-13",
    "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16", "KOI8-R",       "KOI8-U",      "MACINTOSH",
    "CP874",        "CP1250",       "CP1251",      "CP1252",       "CP1253",      "CP1254",
    "CP1255",       "CP1256",       "CP1257",      "CP1258",       "MAC-CYRILLIC", nullptr,
    "GB18030",      "GB18030",      "BIG5-HKSCS",  "EUC-JP",       "ISO-2022-JP", "CP932",
    "CP949",        "ISO-2022-KR",  "ISO-2022-CN-EXT", "UTF-16BE", "UTF-16LE",
};

}  // namespace

// Cleans the label by moving pch and cb inward, then compares a lower case copy with the table.
// The caller's text is never written and needs no NUL, so a slice of a header will do, as with the
// charset inside an encoded word. For example, the 8 bytes of "UTF-8" with its quotes and one
// blank after them become 7 without the blank, 5 without the quotes, then utf-8, which gives
// ENC_UTF8.
Encoding LookupCharset(const char* pch, int32_t cb) {
  while (cb > 0 && (*pch == ' ' || *pch == '\t')) ++pch, --cb;
  while (cb > 0 && (pch[cb - 1] == ' ' || pch[cb - 1] == '\t')) --cb;
  // Quotes come off only as a pair and only after the outer blanks, which would otherwise hide
  // them. The test for two bytes keeps a lone quote from counting as both ends and taking cb below
  // zero. Blanks inside the quotes stay part of the label.
  if (cb >= 2 && pch[0] == '"' && pch[cb - 1] == '"') ++pch, cb -= 2;
  char sz[24];
  // Must come before the copy: it limits cb to 23, which leaves room for the NUL at sz[cb]. An
  // empty label, or one that was only blanks or an empty pair of quotes, ends here too, so sz[0]
  // below is a real character. Turning longer labels away loses nothing, since none in the table
  // is that long.
  if (cb <= 0 || cb >= static_cast<int32_t>(sizeof sz)) return ENC_NONE;
  for (int32_t i = 0; i < cb; ++i) {
    char ch = pch[i];
    // Only ASCII letters are lowered, by arithmetic and not by tolower, so the thread's locale has
    // no say: 'U' (85) becomes 'u' (117). Digits, punctuation and 8-bit bytes pass unchanged.
    sz[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
  }
  sz[cb] = '\0';
  // The first characters are compared before strcmp is called, which spares the call for most
  // rows. The whole label must be equal; a prefix such as "iso-8859" finds nothing.
  for (const Label& label : kLabels)
    if (label.psz[0] == sz[0] && strcmp(label.psz, sz) == 0) return label.enc;
  return ENC_NONE;
}

// The name is a string constant, so the caller must not free it and may keep it. Null means either
// a value outside the enum's range or an encoding whose entry in kIconv is null, and the caller
// can't tell which from the result.
const char* IconvName(Encoding enc) {
  // The range test comes first because enc is used directly as the index. As kIconv is filled by
  // position, its entries must follow the order of the enum: one inserted or left out in the
  // middle would shift every later encoding to its neighbour's name.
  return enc >= 0 && enc < ENC_COUNT ? kIconv[enc] : nullptr;
}
