/*
 * Captures the call stack with the unwinder's backtrace walk, then resolves each return address
 * into symbols. libbacktrace supplies inlined functions, files and lines; dladdr supplies the
 * module base and a fallback name. capture first records up to kMaxFrames raw addresses, resolves
 * them afterwards, and marks where the frames past capture itself begin. One libbacktrace state is
 * created lazily and kept for the process. debug renders the resolved symbols from that start
 * index on.
 */
#include "panic-handler/stack_trace.h"

#include <backtrace.h>
#include <dlfcn.h>
#include <unwind.h>

#include <mutex>

namespace orvik_panic_handler::stack_trace {

namespace {

struct RawFrame {
  std::uintptr_t ip;
  bool ip_before_insn;
  std::uintptr_t symbol_address;
};

struct Collect {
  std::vector<RawFrame>* out;
};

// Stops at kMaxFrames or at a zero address. before tells whether ip already points at the
// instruction rather than just past a call.
_Unwind_Reason_Code collect_frame(struct _Unwind_Context* ctx, void* arg) {
  auto* c = static_cast<Collect*>(arg);
  if (c->out->size() >= kMaxFrames) return _URC_END_OF_STACK;
  int before = 0;
  std::uintptr_t ip = _Unwind_GetIPInfo(ctx, &before);
  if (ip == 0) return _URC_END_OF_STACK;
  auto start = reinterpret_cast<std::uintptr_t>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(ip)));
  c->out->push_back(RawFrame{ip, before != 0, start});
  return _URC_NO_REASON;
}

// libbacktrace errors are dropped; a failed lookup just yields fewer symbols.
void ignore_error(void*, const char*, int) {}

backtrace_state* state() {
  static std::once_flag once;
  static backtrace_state* st = nullptr;
  // libbacktrace keeps its state for the life of the process.
  std::call_once(once, [] { st = backtrace_create_state(nullptr, 1, ignore_error, nullptr); });
  return st;
}

struct Resolve {
  std::vector<Symbol>* symbols;
};

// Called once per function at pc, innermost inlined function first; an entry with neither a file
// nor a function name is skipped.
int on_pcinfo(void* data, std::uintptr_t, const char* filename, int lineno, const char* function) {
  if (!filename && !function) return 0;
  auto* r = static_cast<Resolve*>(data);
  Symbol s;
  if (function) s.name = std::string(function);
  if (filename) s.filename = std::string(filename);
  if (lineno > 0) s.lineno = static_cast<std::uint32_t>(lineno);
  r->symbols->push_back(std::move(s));
  // Returning 0 lets libbacktrace go on to the outer functions.
  return 0;
}

struct SymInfo {
  const char* name = nullptr;
  std::uintptr_t value = 0;
  bool found = false;
};

void on_syminfo(void* data, std::uintptr_t, const char* symname, std::uintptr_t symval, std::uintptr_t) {
  auto* s = static_cast<SymInfo*>(data);
  if (!symname) return;
  s->name = symname;
  s->value = symval;
  s->found = true;
}

void resolve(Frame& frame, bool ip_before_insn) {
  // The return address points after the call; look up the call itself.
  std::uintptr_t pc = ip_before_insn ? frame.ip : frame.ip - 1;
  Dl_info info{};
  // The module base is looked up with the raw ip, not the adjusted pc.
  if (dladdr(reinterpret_cast<void*>(frame.ip), &info) && info.dli_fbase)
    frame.module_base_address = reinterpret_cast<std::uintptr_t>(info.dli_fbase);

  std::vector<Symbol> symbols;
  backtrace_state* st = state();
  SymInfo sym;
  if (st) {
    Resolve r{&symbols};
    backtrace_pcinfo(st, pc, on_pcinfo, ignore_error, &r);
    backtrace_syminfo(st, pc, on_syminfo, ignore_error, &sym);
  }
  // dladdr's nearest symbol stands in when libbacktrace's symbol table has none.
  if (!sym.found && info.dli_sname) {
    sym.name = info.dli_sname;
    sym.value = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    sym.found = true;
  }
  // Without debug information, the symbol-table name becomes the frame's only symbol, with no file
  // or line.
  if (symbols.empty() && sym.found) {
    Symbol s;
    s.name = std::string(sym.name);
    symbols.push_back(std::move(s));
  }
  // The symbol table's address belongs to the outermost (non-inlined) function.
  if (!symbols.empty() && sym.found) symbols.back().addr = sym.value;
  // A frame where nothing resolved keeps symbols as nullopt.
  if (!symbols.empty()) frame.symbols = std::move(symbols);
}

}  // namespace

// noinline keeps capture a real frame whose enclosing-function address equals &capture, which is
// how the loop finds the first caller frame.
__attribute__((noinline)) StackTrace capture() {
  std::vector<RawFrame> raw;
  raw.reserve(64);
  Collect c{&raw};
  _Unwind_Backtrace(collect_frame, &c);

  StackTrace trace;
  trace.frames.reserve(raw.size());
  auto self = reinterpret_cast<std::uintptr_t>(&capture);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    Frame f;
    f.ip = raw[i].ip;
    f.symbol_address = raw[i].symbol_address;
    resolve(f, raw[i].ip_before_insn);
    trace.frames.push_back(std::move(f));
    // Frames up to and including capture's own are skipped. For example, if capture is at index 0,
    // reporting starts at 1; if it is never found, the index stays 0.
    if (raw[i].symbol_address == self) trace.actual_start_index = i + 1;
  }
  return trace;
}

std::string StackTrace::debug() const {
  std::string out = "[";
  bool first = true;
  // Frames without symbols are skipped, and each inlined symbol becomes its own entry.
  for (std::size_t i = actual_start_index; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    if (!f.symbols) continue;
    for (const Symbol& s : *f.symbols) {
      if (!first) out += ", ";
      first = false;
      out += "{ fn: \"" + s.name.value_or("<unknown>") + "\"";
      if (s.filename) out += ", file: \"" + *s.filename + "\"";
      if (s.lineno) out += ", line: " + std::to_string(*s.lineno);
      out += " }";
    }
  }
  return out + "]";
}

}  // namespace orvik_panic_handler::stack_trace
