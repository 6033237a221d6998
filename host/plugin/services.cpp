// The host's global services and the recording panel service.
#include "services.h"

#include <cstdio>
#include <cstring>

#include "hostapi/lwtool.h"
#include "traps.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace host {
namespace {

// One row per family, found by its family field or its name. Order matters in two places:
// familyFacts falls back to the first row, and hostFamilyNames lists the names as they stand here.
// Families 9 and 2015 share a tool version but ask for different panel services, so neither column
// can be derived from the other.
const HostFamilyFacts kFamilies[] = {
    {HostFamily::k9x, "9", LWMESHEDITTOOL_VERSION, LWXPANELFUNCS_GLOBAL, false,
     LWMESHEDITTOOL_SIZE_9X, LWTOOLFUNCS_SIZE_9X},
    {HostFamily::k2015, "2015", LWMESHEDITTOOL_VERSION, LWXPANELFUNCS2_GLOBAL, false,
     LWMESHEDITTOOL_SIZE_2015, LWTOOLFUNCS_SIZE_2015},
    {HostFamily::k2018, "2018", LWMESHEDITTOOL_VERSION_2018, LWXPANELFUNCS2_GLOBAL, false,
     LWMESHEDITTOOL_SIZE_2015, LWTOOLFUNCS_SIZE_2015},
    {HostFamily::k2020, "2020", LWMESHEDITTOOL_VERSION_2020, LWXPANELFUNCS3_GLOBAL, true,
     LWMESHEDITTOOL_SIZE_2015, LWTOOLFUNCS_SIZE_2020},
};

// Every tool interface and panel service name of a family and the ones before it, newest
// first.
const int32_t kToolVersions[] = {LWMESHEDITTOOL_VERSION_2020, LWMESHEDITTOOL_VERSION_2018,
                                 LWMESHEDITTOOL_VERSION};
// The order is a rule, not a convenience: answersPanelService treats every name after a family's
// own as an older one.
const char *const kPanelServices[] = {LWXPANELFUNCS3_GLOBAL, LWXPANELFUNCS2_GLOBAL,
                                      LWXPANELFUNCS_GLOBAL};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(const std::string &bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The lead byte's top bits give the number of bytes that follow: 0xE3 >> 4 is 14, so two. The
    // 9 marks a byte that cannot start a sequence, such as a stray continuation byte 0x80.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    // The last test refuses a sequence cut off by the end of the text, so the loop below stays in
    // range: 0xE3 as the final byte needs 2 more while only 1 byte remains, counting itself.
    if (extra == 9 || c == 0xC0 || c == 0xC1 || c > 0xF4 || extra >= bytes.size() - i)
      return false;
    // Keeps the lead byte's payload bits, with mask 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. E3 81 82 starts with 3, becomes 0xC1, then 0x3042.
    uint32_t code = extra == 0 ? c : c & (0x3Fu >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char t = static_cast<unsigned char>(bytes[i + k]);
      if ((t >> 6) != 2) return false;
      code = (code << 6) | (t & 0x3Fu);
    }
    // Indexed by the number of further bytes: a code below its entry would have fitted a shorter
    // form. E0 80 80 decodes to 0, below 0x800, and is refused.
    const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// Printable ASCII as it is, every other byte as \xNN.
std::string printableBytes(const std::string &bytes) {
  std::string shown;
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    // Backslash and quote are escaped as well, because readLabel puts the result between quotes
    // and \xNN must not be confused with the text's own characters.
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      shown += c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    }
  }
  return shown;
}

bool isAscii(const std::string &bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// Converts through the system's code page 932. On failure text keeps its former content, since it
// is assigned only after the whole input has converted.
bool shiftJisToUtf8(const std::string &bytes, std::string &text) {
#if defined(_WIN32)
  // The first call only measures the UTF-16 length. MB_ERR_INVALID_CHARS makes malformed bytes
  // fail here instead of turning into substitute characters.
  int wide =
      MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring units(size_t(wide), L'\0');
  MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), units.data(),
                      wide);
  int size = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
  text.assign(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, text.data(), size, nullptr, nullptr);
  return true;
#else
  iconv_t convert = iconv_open("UTF-8", "CP932");
  if (convert == iconv_t(-1)) return false;
  // iconv takes a pointer to non-const input, hence the copy. Each character uses at least one
  // input byte and at most four in UTF-8, so four times the input is room enough.
  std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
  char *inPtr = in.data(), *outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t result = iconv(convert, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(convert);
  if (result == size_t(-1) || inLeft != 0) return false;
  // iconv counts outLeft down as it writes, so the difference is the length produced.
  text.assign(out.data(), out.size() - outLeft);
  return true;
#endif
}

namespace {

// The panel callbacks get no host context argument, so settings and recording live in globals that
// they share with the accessors below.
ServiceSettings gSettings;
RecordedPanel gPanel;
// Set as a pair by setModuleMemory; with no check installed, moduleHolds accepts every address.
const void *gModuleImage = nullptr;
ModuleMemoryCheck gModuleHolds = nullptr;

// A text of the panel, or "" with the panel's text error set (the first one is kept).
std::string panelText(const char *text, const char *what, uint32_t id) {
  std::string out;
  if (readModuleText(text, out)) return out;
  // A null text never gets here, as readModuleText reads it as empty. Testing the first byte picks
  // the wording: a text that starts inside the image but runs out of it is also reported as having
  // no end.
  if (gPanel.textError.empty())
    gPanel.textError = std::string("the ") + what + " " + std::to_string(id) +
                       (moduleHolds(text, 1) ? " has no end within " +
                                                   std::to_string(kMaxModuleText) + " bytes"
                                             : " lies outside the module's image");
  return "";
}
int gPanelToken;  // create answers its address as the panel id

// A hint list longer than this is taken as one that lacks its closing 0.
constexpr size_t kMaxHintWords = 4096;

std::string hexWord(uintptr_t word);

// The control's text in the family's encoding; the first text it cannot read is kept in
// labelError, named by what it is and its control id.
RecordedControl readControl(uint32_t id, const char *label, const char *className,
                            const char *what) {
  RecordedControl control{id, label ? label : "", className ? className : "", ""};
  std::string why;
  if (!readLabel(control.label, familyFacts(gSettings.family).utf8Labels, control.text, why)) {
    // The raw bytes stand in for the text, so an unreadable label still leaves its control in the
    // recording.
    control.text = control.label;
    if (gPanel.labelError.empty())
      gPanel.labelError = std::string(what) + " of " + hexWord(id) + " " + why;
  }
  return control;
}

// Starts a new recording of the controls and clears both text errors. recordDescribe and
// recordHint add to those same errors without clearing them, so what they report survives only
// until the next create.
LWXPanelID recordCreate(int32_t type, LWXPanelControl *controls) {
  gPanel.createCount++;
  gPanel.createType = type;
  gPanel.controls.clear();
  gPanel.textError.clear();
  gPanel.labelError.clear();
  // The list ends at control id 0. Each record is checked against the module's memory before its
  // id is read, so a list without an end stops at the image's edge.
  for (const LWXPanelControl *c = controls; c && moduleHolds(c, sizeof *c) && c->cid != 0; ++c) {
    std::string label = panelText(c->label, "label of control", c->cid);
    std::string className = panelText(c->ctrlclass, "class of control", c->cid);
    gPanel.controls.push_back(readControl(c->cid, label.c_str(), className.c_str(), "the label"));
  }
  // The controls are recorded even when the settings make create fail.
  gPanel.id = gSettings.createFails ? nullptr : &gPanelToken;
  return gPanel.id;
}

std::string hexWord(uintptr_t word) {
  char text[32];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(word));
  return text;
}

// Reads one hint list; on a word it cannot read it keeps the hints before it and says why.
void readHints(const uintptr_t *words, std::vector<RecordedHint> &hints, std::string &error) {
  size_t i = 0;
  // Hands out the next word, up to the cap. Afterwards i is one past that word, which is why the
  // message below names i - 1.
  auto take = [&](uintptr_t &word) {
    if (i >= kMaxHintWords) return false;
    word = words[i++];
    return true;
  };
  uintptr_t tag = 0;
  while (take(tag) && tag != 0) {
    RecordedHint h;
    h.tag = tag;
    int required = 0;
    bool optionalList = false;
    // Reading cannot resume after an unknown tag: its argument count is unknown, so the next tag
    // cannot be located.
    if (!decodeHintTag(tag, &required, &optionalList)) {
      error = "hint word " + std::to_string(i - 1) + " (" + hexWord(tag) + ") is not a hint tag";
      return;
    }
    // A tag with two required words takes the next two as args; if it also has an optional list,
    // the words up to a 0 follow. That 0 is consumed here, so it is not mistaken for the end of
    // the whole list.
    uintptr_t word = 0;
    for (int k = 0; k < required; ++k) {
      if (!take(word)) break;
      h.args.push_back(word);
    }
    while (optionalList && take(word) && word != 0) h.optional.push_back(word);
    // The hint being read when the cap is reached is dropped, as its words may be incomplete.
    if (i >= kMaxHintWords) break;
    hints.push_back(h);
  }
  if (i >= kMaxHintWords)
    error = "the hint list has no end within " + std::to_string(kMaxHintWords) + " words";
}

void recordHint(LWXPanelID, uint32_t, LWXPanelHint *hints) {
  gPanel.hints.clear();
  gPanel.hintError.clear();
  if (!hints) return;
  readHints(reinterpret_cast<const uintptr_t *>(hints), gPanel.hints, gPanel.hintError);
  // Second pass, over the choice lists only: args[0] is the control id, args[1] the address of a
  // null-terminated array of texts. It reads them now so that bad ones show up in the panel's
  // errors.
  for (const RecordedHint &h : gPanel.hints) {
    if (h.tag != XPTAG_STRLIST || h.args.size() < 2) continue;
    const char *const *list = reinterpret_cast<const char *const *>(h.args[1]);
    uint32_t id = uint32_t(h.args[0]);
    std::string choice;
    for (size_t k = 0; list && moduleHolds(list + k, sizeof *list) && list[k]; ++k) {
      std::string what = "choice " + std::to_string(k);
      if (!readModuleText(list[k], choice)) {
        panelText(list[k], (what + " of control").c_str(), id);  // names it in textError
        break;
      }
      // The returned control is discarded; the call matters for the labelError it may set.
      readControl(id, choice.c_str(), "", what.c_str());
    }
  }
}

// Replaces the recorded values, up to value id 0, and keeps both callbacks in the panel.
void recordDescribe(LWXPanelID, LWXPanelDataDesc *data, LWXPanelGetFunc *get,
                    LWXPanelSetFunc *set) {
  gPanel.data.clear();
  for (const LWXPanelDataDesc *d = data; d && moduleHolds(d, sizeof *d) && d->vid != 0; ++d) {
    std::string name = panelText(d->name, "name of value", d->vid);
    std::string type = panelText(d->datatype, "type of value", d->vid);
    gPanel.data.push_back(readControl(d->vid, name.c_str(), type.c_str(), "the value name"));
  }
  gPanel.get = get;
  gPanel.set = set;
}

// The drawing table behind drawf: its layout is not the tool's business, every word a trap.
TrapFunction gDrawTable[16];

LWXPanelFuncs makePanelFuncs() {
  for (size_t k = 0; k < sizeof gDrawTable / sizeof gDrawTable[0]; ++k)
    gDrawTable[k] = trapFor(("LWXPanelFuncs.drawf[" + std::to_string(k) + "]").c_str());
  LWXPanelFuncs funcs;
  // Zeroed first so that a member not assigned below is null rather than indeterminate.
  memset(&funcs, 0, sizeof funcs);
  funcs.version = 4;
  funcs.drawf = reinterpret_cast<LWXPDrawFuncs *>(gDrawTable);
  funcs.create = recordCreate;
  setTrap(funcs.destroy, "LWXPanelFuncs.destroy");
  funcs.describe = recordDescribe;
  funcs.hint = recordHint;
  setTrap(funcs.getData, "LWXPanelFuncs.getData");
  setTrap(funcs.setData, "LWXPanelFuncs.setData");
  setTrap(funcs.formGet, "LWXPanelFuncs.formGet");
  setTrap(funcs.formSet, "LWXPanelFuncs.formSet");
  setTrap(funcs.viewInst, "LWXPanelFuncs.viewInst");
  setTrap(funcs.viewRefresh, "LWXPanelFuncs.viewRefresh");
  setTrap(funcs.post, "LWXPanelFuncs.post");
  setTrap(funcs.open, "LWXPanelFuncs.open");
  setTrap(funcs.viewRebuild, "LWXPanelFuncs.viewRebuild");
  return funcs;
}

}  // namespace

// A family without a row gets the first row's facts, so the reference is valid for any argument.
const HostFamilyFacts &familyFacts(HostFamily family) {
  for (const HostFamilyFacts &facts : kFamilies)
    if (facts.family == family) return facts;
  return kFamilies[0];
}

// The match is exact; family is left untouched when no name fits.
bool hostFamilyFromName(const std::string &name, HostFamily &family) {
  for (const HostFamilyFacts &facts : kFamilies)
    if (name == facts.name) {
      family = facts.family;
      return true;
    }
  return false;
}

std::string hostFamilyNames() {
  std::string names;
  const size_t count = sizeof kFamilies / sizeof kFamilies[0];
  // The last name is joined with "or", giving "9, 2015, 2018 or 2020".
  for (size_t i = 0; i < count; ++i)
    names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kFamilies[i].name;
  return names;
}

// Newest first. With olderInterfaces, family 2018 offers its own version and then
// LWMESHEDITTOOL_VERSION; without it, only its own.
std::vector<int32_t> offeredToolVersions(const ServiceSettings &settings) {
  const int32_t own = familyFacts(settings.family).toolVersion;
  std::vector<int32_t> versions;
  for (int32_t version : kToolVersions)
    if (version == own || (settings.olderInterfaces && version < own)) versions.push_back(version);
  return versions;
}

bool answersPanelService(const ServiceSettings &settings, const std::string &name) {
  if (!settings.offerXPanel) return false;
  const std::string own = familyFacts(settings.family).panelService;
  bool older = false;
  // For family 2018, LWXPANELFUNCS3_GLOBAL is met before the family's own name and refused,
  // LWXPANELFUNCS2_GLOBAL is its own, and LWXPANELFUNCS_GLOBAL comes after it and so depends on
  // olderInterfaces.
  for (const char *service : kPanelServices) {
    if (name == service) return name == own || (older && settings.olderInterfaces);
    older = older || own == service;
  }
  return false;
}

bool readLabel(const std::string &bytes, bool utf8, std::string &text, std::string &why) {
  const std::string shown = "\"" + printableBytes(bytes) + "\"";
  if (utf8) {
    if (!isUtf8(bytes)) {
      why = shown + " is not UTF-8, which this family's host reads";
      return false;
    }
    text = bytes;
    return true;
  }
  // Tested before converting, because UTF-8 bytes can also pass as Shift-JIS: C3 A9 is one
  // accented letter in UTF-8 but two half-width katakana in Shift-JIS. Plain ASCII is exempt, as
  // it is valid UTF-8 too.
  if (!isAscii(bytes) && isUtf8(bytes)) {
    why = shown + " is UTF-8, not the Shift-JIS this family's host reads";
    return false;
  }
  if (!shiftJisToUtf8(bytes, text)) {
    why = shown + " is not Shift-JIS, which this family's host reads";
    return false;
  }
  return true;
}

bool decodeHintTag(uintptr_t tag, int *required, bool *optionalList) {
  if (tag == XPTAG_CALL || tag == XPTAG_NEST) return false;
  // A tag fits in 32 bits, has the prefix in its top byte and zeros in bits 18 to 23. The outputs
  // are written only once a tag passes.
  if (tag > 0xFFFFFFFFu || (tag >> 24) != XPTAG_PREFIX || (tag & 0x00FC0000u) != 0) return false;
  *required = static_cast<int>(tag & XPTAG_REQUIRED_MASK);
  *optionalList = (tag & XPTAG_OPTIONAL_LIST_BIT) != 0;
  return true;
}

// The first match, or null. The pointer leads into hints, so the next recordHint or resetServices
// invalidates it.
const RecordedHint *RecordedPanel::findHint(uintptr_t tag) const {
  for (const RecordedHint &h : hints)
    if (h.tag == tag) return &h;
  return nullptr;
}

// A choice that cannot be decoded stays in the list as its raw bytes, so positions still match
// choicesOf.
std::vector<std::string> RecordedPanel::choiceTextsOf(uint32_t controlId) const {
  std::vector<std::string> texts = choicesOf(controlId);
  for (std::string &t : texts) {
    std::string text, why;
    if (readLabel(t, familyFacts(gSettings.family).utf8Labels, text, why)) t = text;
  }
  return texts;
}

// The hints hold only addresses, so the texts are read from the module's memory at this call: the
// module must still be loaded.
std::vector<std::string> RecordedPanel::choicesOf(uint32_t controlId) const {
  std::vector<std::string> texts;
  for (const RecordedHint &h : hints) {
    if (h.tag != XPTAG_STRLIST || h.args.size() < 2 || h.args[0] != controlId) continue;
    const char *const *list = reinterpret_cast<const char *const *>(h.args[1]);
    std::string text;
    for (; list && moduleHolds(list, sizeof *list) && *list && readModuleText(*list, text); ++list)
      texts.push_back(text);
  }
  return texts;
}

// The image is not owned, just passed back to holds. The module loader clears the pair before it
// unmaps a bundle.
void setModuleMemory(const void *image, ModuleMemoryCheck holds) {
  gModuleImage = image;
  gModuleHolds = holds;
}

bool moduleHolds(const void *address, size_t size) {
  return !gModuleHolds || gModuleHolds(gModuleImage, address, size);
}

bool readModuleText(const char *text, std::string &out) {
  out.clear();
  if (!text) return true;
  // Checked byte by byte because the length is unknown until the terminator is found. On failure
  // out holds the part read so far.
  for (size_t i = 0; i < kMaxModuleText; ++i) {
    if (!moduleHolds(text + i, 1)) return false;
    if (text[i] == '\0') return true;
    out += text[i];
  }
  return false;
}

ServiceSettings &serviceSettings() {
  return gSettings;
}
RecordedPanel &recordedPanel() {
  return gPanel;
}

// Assigns in place, so references from serviceSettings and recordedPanel stay valid. The module
// memory check is kept, as it follows the loaded module rather than the settings.
void resetServices() {
  gSettings = ServiceSettings();
  gPanel = RecordedPanel();
}

// Built on the first call and kept for the program's life, so its address stays good across
// resetServices.
const LWXPanelFuncs &panelFuncs() {
  static const LWXPanelFuncs funcs = makePanelFuncs();
  return funcs;
}

void *hostGlobal(const char *serviceName, int32_t) {
  std::string name = serviceName ? serviceName : "";
  gPanel.servicesAsked.push_back(name);
  if (answersPanelService(gSettings, name)) {
    gPanel.panelServiceAnswered = name;
    return const_cast<LWXPanelFuncs *>(&panelFuncs());
  }
  // The language number itself travels in the pointer; it is a value to cast back, not an address
  // to follow.
  if (name == LWLOCALEINFO_GLOBAL)
    return reinterpret_cast<void *>(static_cast<uintptr_t>(gSettings.language));
  return nullptr;
}

}  // namespace host
