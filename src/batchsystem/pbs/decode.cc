// Decoding of qstat's JSON document straight into job records.
//
// A busy server prints tens of megabytes for ten thousand jobs, and login
// nodes are shared, so the document is never held whole, neither as text nor
// as a tree: bytes flow from qstat's pipe through RepairingBuffer into
// nlohmann's SAX parser, and ListOutputHandler keeps only the few fields the
// job entry needs.
//
// Why the repair: qstat escapes strings by hand and copies a backslash that
// starts no JSON escape raw ("grep -P '\d+'" in Submit_arguments becomes
// "\d+"), which no JSON parser accepts, and one such job would fail every
// listing on the server. A small scanner in front of the parser tracks whether
// it is inside a string and doubles such a backslash, so the parser reads it
// as the literal backslash that the user wrote. Everything else a document can
// get wrong (an unquoted inf, bytes that are not UTF-8, control bytes) is left
// for the parser to reject.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "batchsystem/pbs/internal.h"
#include "platform/file.h"

namespace varlo::pbs {

using platform::Fail;
using platform::Result;

namespace {

constexpr size_t kChunk = 64 * 1024;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A read-only stream buffer over a ByteSource that applies the backslash
// repair described at the top of this file. It needs at most five bytes of
// look-ahead ("\u" and four hex digits), which it carries over from one read
// of the source to the next.
class RepairingBuffer : public std::streambuf {
 public:
  explicit RepairingBuffer(const ByteSource& source)
      : source_(source), raw_(kChunk), out_(2 * kChunk) {}

  // errno of a failed read of the source, 0 when every read succeeded.
  int read_errno() const { return errno_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
      size_t n = Transform();
      if (n > 0) {
        setg(out_.data(), out_.data(), out_.data() + n);
        return traits_type::to_int_type(out_[0]);
      }
      // At the end Transform consumes everything, so nothing is left.
      if (eof_) return traits_type::eof();
      ReadMore();
    }
  }

 private:
  void ReadMore() {
    if (raw_begin_ > 0) {
      std::memmove(raw_.data(), raw_.data() + raw_begin_, raw_end_ - raw_begin_);
      raw_end_ -= raw_begin_;
      raw_begin_ = 0;
    }
    ssize_t n;
    do {
      n = source_(raw_.data() + raw_end_, raw_.size() - raw_end_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      eof_ = true;
      if (n < 0) errno_ = errno;
      return;
    }
    raw_end_ += static_cast<size_t>(n);
  }

  // Moves what can be decided from raw_ into out_ and returns the bytes
  // written. Each raw byte gives at most two, and out_ is twice raw_.
  size_t Transform() {
    const char* p = raw_.data() + raw_begin_;
    const char* end = raw_.data() + raw_end_;
    char* o = out_.data();
    while (p < end) {
      if (!in_string_) {
        // Outside strings nothing is rewritten; only the start of one matters.
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        const char* stop = q ? q + 1 : end;
        std::memcpy(o, p, static_cast<size_t>(stop - p));
        o += stop - p;
        p = stop;
        if (q) in_string_ = true;
        continue;
      }
      const char c = *p;
      if (c != '"' && c != '\\') {
        *o++ = c;
        ++p;
        continue;
      }
      if (c == '"') {
        in_string_ = false;
        *o++ = c;
        ++p;
        continue;
      }
      const size_t ahead = static_cast<size_t>(end - p) - 1;
      bool escape = false;
      // Decide only once the bytes that matter are known (or never come).
      bool wait = ahead == 0 && !eof_;
      if (ahead > 0) {
        switch (p[1]) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            escape = true;
            break;
          case 'u':
            wait = ahead < 5 && !eof_;
            escape = ahead >= 5 && IsHex(p[2]) && IsHex(p[3]) && IsHex(p[4]) && IsHex(p[5]);
            break;
          default:
            break;
        }
      }
      if (wait) break;
      *o++ = '\\';
      if (escape) {
        // The escaped byte is taken too, so "\\" never starts a second escape.
        *o++ = p[1];
        p += 2;
      } else {
        *o++ = '\\';
        p += 1;
      }
    }
    raw_begin_ = static_cast<size_t>(p - raw_.data());
    return static_cast<size_t>(o - out_.data());
  }

  const ByteSource& source_;
  std::vector<char> raw_;
  size_t raw_begin_ = 0;
  size_t raw_end_ = 0;
  bool eof_ = false;
  int errno_ = 0;
  std::vector<char> out_;
  bool in_string_ = false;
};

// Where the next value goes.
enum class Slot : uint8_t {
  kSkip,  // a key the records do not have: any value, skipped
  kRoot,
  kJobs,
  kJob,
  kVariableList,
  kResourcesUsed,
  kResourceList,
  kName,
  kState,
  kQueue,
  kCreationTime,
  kExecHosts,
  kErrorPath,
  kOutputPath,
  kExitStatus,
  kWorkDir,
  kCPUTime,
  kUsedWalltime,
  kNodect,
  kNodecounter,
  kNcpus,
  kRequestedWalltime,
};

// The object the parser is inside.
enum class Scope : uint8_t { kTop, kJobs, kJob, kVariableList, kResourcesUsed, kResourceList };

bool IsStringSlot(Slot s) {
  switch (s) {
    case Slot::kName:
    case Slot::kState:
    case Slot::kQueue:
    case Slot::kCreationTime:
    case Slot::kExecHosts:
    case Slot::kErrorPath:
    case Slot::kOutputPath:
    case Slot::kWorkDir:
    case Slot::kCPUTime:
    case Slot::kUsedWalltime:
    case Slot::kRequestedWalltime:
      return true;
    default:
      return false;
  }
}

bool IsIntegerSlot(Slot s) {
  return s == Slot::kExitStatus || s == Slot::kNodect || s == Slot::kNodecounter ||
         s == Slot::kNcpus;
}

class ListOutputHandler {
 public:
  using json = nlohmann::json;

  explicit ListOutputHandler(ListOutput* out) : out_(out) {}

  const std::string& error() const { return error_; }

  bool null() {
    if (skip_depth_ > 0) return true;
    // A null leaves its field as it is, but a null job still is a job.
    if (next_ == Slot::kJob) {
      Record() = JobRecord{};
      current_ = kNoRecord;
    }
    return true;
  }

  bool boolean(bool) { return skip_depth_ > 0 || next_ == Slot::kSkip || Mismatch("bool"); }

  bool number_integer(json::number_integer_t v) {
    if (skip_depth_ > 0 || next_ == Slot::kSkip) return true;
    // The parser hands integers over as values, not as text. Their decimal
    // form is the literal again, except for a name written "-0", read as "0".
    if (next_ == Slot::kName) {
      Record().Name = fmt::format("{}", v);
      return true;
    }
    if (IsIntegerSlot(next_)) return SetInteger(v);
    return Mismatch("number");
  }

  bool number_unsigned(json::number_unsigned_t v) {
    if (skip_depth_ > 0 || next_ == Slot::kSkip) return true;
    if (next_ == Slot::kName) {
      Record().Name = fmt::format("{}", v);
      return true;
    }
    if (IsIntegerSlot(next_)) {
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Mismatch(fmt::format("number {}", v));
      }
      return SetInteger(static_cast<int64_t>(v));
    }
    return Mismatch("number");
  }

  bool number_float(json::number_float_t, const std::string& literal) {
    if (skip_depth_ > 0 || next_ == Slot::kSkip) return true;
    // PBS prints a name that reads as a number unquoted; the literal is
    // exactly what the user named the job ("1e3", not "1000").
    if (next_ == Slot::kName) {
      Record().Name = literal;
      return true;
    }
    return Mismatch("number " + literal);
  }

  bool string(std::string& v) {
    if (skip_depth_ > 0 || next_ == Slot::kSkip) return true;
    if (!IsStringSlot(next_)) return Mismatch("string");
    JobRecord& r = Record();
    switch (next_) {
      case Slot::kName:
        r.Name = std::move(v);
        break;
      case Slot::kState:
        r.State = std::move(v);
        break;
      case Slot::kQueue:
        r.Queue = std::move(v);
        break;
      case Slot::kCreationTime:
        r.CreationTime = std::move(v);
        break;
      case Slot::kExecHosts:
        r.ExecHosts = std::move(v);
        break;
      case Slot::kErrorPath:
        r.ErrorPath = std::move(v);
        break;
      case Slot::kOutputPath:
        r.OutputPath = std::move(v);
        break;
      case Slot::kWorkDir:
        r.VariableList.WorkDir = std::move(v);
        break;
      case Slot::kCPUTime:
        r.ResourcesUsed.CPUTime = std::move(v);
        break;
      case Slot::kUsedWalltime:
        r.ResourcesUsed.Walltime = std::move(v);
        break;
      case Slot::kRequestedWalltime:
        r.ResourceList.Walltime = std::move(v);
        break;
      default:
        break;
    }
    return true;
  }

  bool binary(json::binary_t&) { return Mismatch("binary"); }

  bool start_object(std::size_t) {
    if (skip_depth_ > 0 || next_ == Slot::kSkip) {
      ++skip_depth_;
      return true;
    }
    switch (next_) {
      case Slot::kRoot:
        scopes_.push_back(Scope::kTop);
        return true;
      case Slot::kJobs:
        scopes_.push_back(Scope::kJobs);
        return true;
      case Slot::kJob:
        Record() = JobRecord{};
        scopes_.push_back(Scope::kJob);
        return true;
      case Slot::kVariableList:
        scopes_.push_back(Scope::kVariableList);
        return true;
      case Slot::kResourcesUsed:
        scopes_.push_back(Scope::kResourcesUsed);
        return true;
      case Slot::kResourceList:
        scopes_.push_back(Scope::kResourceList);
        return true;
      default:
        return Mismatch("object");
    }
  }

  bool end_object() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (!scopes_.empty()) {
      if (scopes_.back() == Scope::kJob) current_ = kNoRecord;
      scopes_.pop_back();
    }
    return true;
  }

  bool start_array(std::size_t) {
    if (skip_depth_ > 0 || next_ == Slot::kSkip) {
      ++skip_depth_;
      return true;
    }
    return Mismatch("array");
  }

  bool end_array() {
    if (skip_depth_ > 0) --skip_depth_;
    return true;
  }

  bool key(std::string& k) {
    if (skip_depth_ > 0) return true;
    const std::string_view s = k;
    next_ = Slot::kSkip;
    switch (scopes_.empty() ? Scope::kTop : scopes_.back()) {
      case Scope::kTop:
        if (s == "Jobs") next_ = Slot::kJobs;
        break;
      case Scope::kJobs:
        job_id_ = std::move(k);
        next_ = Slot::kJob;
        break;
      case Scope::kJob:
        next_ = JobSlot(s);
        break;
      case Scope::kVariableList:
        if (s == "PBS_O_WORKDIR") next_ = Slot::kWorkDir;
        break;
      case Scope::kResourcesUsed:
        if (s == "cput") {
          next_ = Slot::kCPUTime;
        } else if (s == "walltime") {
          next_ = Slot::kUsedWalltime;
        }
        break;
      case Scope::kResourceList:
        if (s == "nodect") {
          next_ = Slot::kNodect;
        } else if (s == "nodecounter") {
          next_ = Slot::kNodecounter;
        } else if (s == "ncpus") {
          next_ = Slot::kNcpus;
        } else if (s == "walltime") {
          next_ = Slot::kRequestedWalltime;
        }
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = ex.what();
    if (!what.empty() && what.front() == '[') {
      size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error_ = std::string(what);
    return false;
  }

 private:
  static constexpr size_t kNoRecord = static_cast<size_t>(-1);

  static Slot JobSlot(std::string_view s) {
    if (s == "Job_Name") return Slot::kName;
    if (s == "job_state") return Slot::kState;
    if (s == "queue") return Slot::kQueue;
    if (s == "ctime") return Slot::kCreationTime;
    if (s == "exec_host") return Slot::kExecHosts;
    if (s == "Error_Path") return Slot::kErrorPath;
    if (s == "Output_Path") return Slot::kOutputPath;
    if (s == "Variable_List") return Slot::kVariableList;
    if (s == "Exit_status") return Slot::kExitStatus;
    if (s == "resources_used") return Slot::kResourcesUsed;
    if (s == "Resource_List") return Slot::kResourceList;
    return Slot::kSkip;
  }

  // The record of the job being decoded. For a new job ID it is appended; a
  // repeated ID is decoded afresh in its first place (last one wins).
  JobRecord& Record() {
    if (current_ == kNoRecord) {
      auto [it, inserted] = index_.try_emplace(job_id_, out_->Jobs.size());
      if (inserted) {
        out_->Jobs.push_back({std::move(job_id_), JobRecord{}});
      }
      current_ = it->second;
    }
    return out_->Jobs[current_].Record;
  }

  bool SetInteger(int64_t v) {
    JobRecord& r = Record();
    switch (next_) {
      case Slot::kExitStatus:
        r.ExitStatus = v;
        break;
      case Slot::kNodect:
        r.ResourceList.NodeNumber = v;
        break;
      case Slot::kNodecounter:
        r.ResourceList.NodeCounter = v;
        break;
      case Slot::kNcpus:
        r.ResourceList.CPUNumber = v;
        break;
      default:
        break;
    }
    return true;
  }

  // The place of the value in the document, for messages.
  std::string Where() const {
    switch (next_) {
      case Slot::kRoot:
        return "the document";
      case Slot::kJobs:
        return "\"Jobs\"";
      case Slot::kJob:
        return fmt::format("job {}", job_id_);
      default:
        break;
    }
    const std::string& id = current_ == kNoRecord ? job_id_ : out_->Jobs[current_].ID;
    return fmt::format("{} of job {}", SlotKey(next_), id);
  }

  static std::string_view SlotKey(Slot s) {
    switch (s) {
      case Slot::kVariableList:
        return "\"Variable_List\"";
      case Slot::kResourcesUsed:
        return "\"resources_used\"";
      case Slot::kResourceList:
        return "\"Resource_List\"";
      case Slot::kName:
        return "\"Job_Name\"";
      case Slot::kState:
        return "\"job_state\"";
      case Slot::kQueue:
        return "\"queue\"";
      case Slot::kCreationTime:
        return "\"ctime\"";
      case Slot::kExecHosts:
        return "\"exec_host\"";
      case Slot::kErrorPath:
        return "\"Error_Path\"";
      case Slot::kOutputPath:
        return "\"Output_Path\"";
      case Slot::kExitStatus:
        return "\"Exit_status\"";
      case Slot::kWorkDir:
        return "\"Variable_List.PBS_O_WORKDIR\"";
      case Slot::kCPUTime:
        return "\"resources_used.cput\"";
      case Slot::kUsedWalltime:
        return "\"resources_used.walltime\"";
      case Slot::kNodect:
        return "\"Resource_List.nodect\"";
      case Slot::kNodecounter:
        return "\"Resource_List.nodecounter\"";
      case Slot::kNcpus:
        return "\"Resource_List.ncpus\"";
      case Slot::kRequestedWalltime:
        return "\"Resource_List.walltime\"";
      default:
        return "value";
    }
  }

  std::string_view Want() const {
    if (IsStringSlot(next_)) return next_ == Slot::kName ? "string or number" : "string";
    if (IsIntegerSlot(next_)) return "integer";
    return "object";
  }

  bool Mismatch(std::string_view got) {
    error_ = fmt::format("cannot unmarshal {} into {} of type {}", got, Where(), Want());
    return false;
  }

  ListOutput* out_;
  std::vector<Scope> scopes_;
  Slot next_ = Slot::kRoot;
  int skip_depth_ = 0;
  std::string job_id_;
  size_t current_ = kNoRecord;
  std::unordered_map<std::string, size_t> index_;
  std::string error_;
};

}  // namespace

Result<ListOutput> decodeListOutput(const ByteSource& source) {
  ListOutput out;
  try {
    RepairingBuffer buffer(source);
    std::istream in(&buffer);
    ListOutputHandler handler(&out);
    const bool ok = nlohmann::json::sax_parse(in, &handler);
    if (buffer.read_errno() != 0) {
      return Fail("unmarshal JSON: read: " + platform::ErrnoText(buffer.read_errno()));
    }
    if (!ok) return Fail("unmarshal JSON: " + handler.error());
  } catch (const std::exception& e) {
    return Fail(std::string("unmarshal JSON: ") + e.what());
  }
  return out;
}

Result<ListOutput> decodeListOutput(std::string_view document) {
  size_t pos = 0;
  return decodeListOutput([&](char* buf, size_t size) -> ssize_t {
    size_t n = std::min(size, document.size() - pos);
    std::memcpy(buf, document.data() + pos, n);
    pos += n;
    return static_cast<ssize_t>(n);
  });
}

std::string repairEscapes(std::string_view raw) {
  size_t pos = 0;
  ByteSource source = [&](char* buf, size_t size) -> ssize_t {
    size_t n = std::min(size, raw.size() - pos);
    std::memcpy(buf, raw.data() + pos, n);
    pos += n;
    return static_cast<ssize_t>(n);
  };
  RepairingBuffer buffer(source);
  std::string out;
  char chunk[4096];
  for (;;) {
    std::streamsize n = buffer.sgetn(chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace varlo::pbs
