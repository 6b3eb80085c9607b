// The location of a media asset: its string, whether it is read over the network, a description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zor {

class AUri {
 public:
  AUri(const std::string& location, int64_t unused);
  virtual ~AUri() = default;

  virtual bool IsEqual(const AUri* other) const;
  virtual bool IsEqual(const std::shared_ptr<AUri>& other) const { return IsEqual(other.get()); }
  virtual bool IsValid() const { return !url_.empty(); }
  virtual bool IsRemote() const { return isRemote_; }
  virtual int64_t GetExtraValue() const { return extraValue_; }
  virtual const std::string& GetUrl() const { return url_; }
  virtual const std::string& GetDesc() const { return desc_; }
  virtual AUri& SetExtraValue(int64_t value) {
    extraValue_ = value;
    return *this;
  }

 private:
  std::string url_;
  std::string desc_;
  bool isRemote_ = false;
  int64_t extraValue_ = 0;
};

}  // namespace zor
