/*
 * Builds the table that links each metadata key to a getter, which copies from ExtraMetadata into
 * the map, and a setter, which does the reverse. AddField covers keys with one field: Resolve
 * looks the field up by name, and the getter and setter go through Read and Write, which pick the
 * conversion by layout and use protobuf reflection. The euler angles, the gyro times and the file
 * group have entries of their own, because their values depend on a flag or are read together.
 * GetMetadataItems fills the table once and then hands out the same one.
 */
#include "metadata_registry.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "llog.h"
#include "metadata_keys.h"

namespace extra_info {

namespace {

namespace pb = google::protobuf;
using zorvalen::messages::ExtraMetadata;
using FD = pb::FieldDescriptor;

// Filled by SetupItems under the once flag and not changed afterwards, so readers need no lock.
MetadataItems metadata_items;
std::once_flag metadata_items_once;

// How a field's value is laid out in a MetadataValue, and when its getter
// writes the key.
enum class Layout {
  kText,           // field bytes; written when non-empty
  kScalar,         // fixed width little-endian; written always
  kScalarNonZero,  // as kScalar; written when non-zero
  kWords32,        // sub-message, each field as 4 bytes; written when present
  kWords64,        // sub-message, each field widened to 8 bytes; written when present
  kList,           // repeated enum or float, 4 bytes each; written when non-empty
};

// A field of ExtraMetadata, or of one of its sub-messages.
struct FieldRef {
  const FD* parent = nullptr;  // sub-message field of ExtraMetadata, or null
  const FD* field = nullptr;
  Layout layout = Layout::kText;
};

// Turns a path such as "user_options.filter" into descriptors: user_options becomes the parent,
// and filter is looked up in its message type. A path without a dot is looked up in ExtraMetadata
// itself. Only one level of nesting works, since everything after the first dot is taken as a
// single field name.
FieldRef Resolve(const std::string& path, Layout layout) {
  const pb::Descriptor* d = ExtraMetadata::descriptor();
  FieldRef ref;
  ref.layout = layout;
  std::string name = path;
  size_t dot = path.find('.');
  if (dot != std::string::npos) {
    ref.parent = d->FindFieldByName(path.substr(0, dot));
    // Names are checked against the schema while the table is being built, before a record goes
    // through it.
    CHECK(ref.parent && ref.parent->message_type()) << path;
    d = ref.parent->message_type();
    name = path.substr(dot + 1);
  }
  ref.field = d->FindFieldByName(name);
  CHECK(ref.field) << path;
  return ref;
}

template <typename T>
T Load(const uint8_t* p) {
  // Copying the bytes avoids a read through a misaligned pointer, as a list value may start at any
  // address.
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// The type of the field decides the width of the value: 4 bytes for int32, uint32, float and enum,
// 8 for int64, uint64 and double, and 1 for bool. SetScalar uses the same widths in the other
// direction.
MetadataValue GetScalar(const pb::Message& msg, const FD* fd) {
  const pb::Reflection* r = msg.GetReflection();
  switch (fd->cpp_type()) {
    case FD::CPPTYPE_INT32: return MetadataValue::Of(r->GetInt32(msg, fd));
    case FD::CPPTYPE_UINT32: return MetadataValue::Of(r->GetUInt32(msg, fd));
    case FD::CPPTYPE_INT64: return MetadataValue::Of(r->GetInt64(msg, fd));
    case FD::CPPTYPE_UINT64: return MetadataValue::Of(r->GetUInt64(msg, fd));
    case FD::CPPTYPE_DOUBLE: return MetadataValue::Of(r->GetDouble(msg, fd));
    case FD::CPPTYPE_FLOAT: return MetadataValue::Of(r->GetFloat(msg, fd));
    case FD::CPPTYPE_BOOL: return MetadataValue::Of<uint8_t>(r->GetBool(msg, fd) ? 1 : 0);
    case FD::CPPTYPE_ENUM: return MetadataValue::Of<int32_t>(r->GetEnumValue(msg, fd));
    default: break;
  }
  CHECK(false) << "not a scalar field: " << fd->full_name();
  return MetadataValue();
}

// The value's first bytes, zero-extended or cut to the field's width.
void SetScalar(const MetadataValue& v, pb::Message* msg, const FD* fd) {
  const pb::Reflection* r = msg->GetReflection();
  switch (fd->cpp_type()) {
    case FD::CPPTYPE_INT32: r->SetInt32(msg, fd, v.As<int32_t>()); return;
    case FD::CPPTYPE_UINT32: r->SetUInt32(msg, fd, v.As<uint32_t>()); return;
    case FD::CPPTYPE_INT64: r->SetInt64(msg, fd, v.As<int64_t>()); return;
    case FD::CPPTYPE_UINT64: r->SetUInt64(msg, fd, v.As<uint64_t>()); return;
    case FD::CPPTYPE_DOUBLE: r->SetDouble(msg, fd, v.As<double>()); return;
    case FD::CPPTYPE_FLOAT: r->SetFloat(msg, fd, v.As<float>()); return;
    // The lowest bit decides, so 1 and 3 give true and 2 gives false.
    case FD::CPPTYPE_BOOL: r->SetBool(msg, fd, (v.As<uint8_t>() & 1) != 0); return;
    case FD::CPPTYPE_ENUM: r->SetEnumValue(msg, fd, v.As<int32_t>()); return;
    default: break;
  }
  CHECK(false) << "not a scalar field: " << fd->full_name();
}

// Looks at the bytes and not at the type, so it serves every scalar width. An empty value also
// counts as zero.
bool IsZero(const MetadataValue& v) {
  for (uint64_t i = 0; i < v.length(); ++i)
    if (v.data()[i]) return false;
  return true;
}

// Sub-message fields in declaration order, each in a slot of `slot` bytes.
size_t WordsSize(const pb::Descriptor* d, size_t slot) { return static_cast<size_t>(d->field_count()) * slot; }

// Lays the fields out by their index, and a field that is not set gives its default. With slots of
// 8 bytes, field 1 starts at byte 8 and field 2 at byte 16, so three fields give 24 bytes. A field
// added to the sub-message in the schema makes the value longer, and SetWords then treats values
// of the old length as too short.
MetadataValue GetWords(const pb::Message& sub, size_t slot) {
  const pb::Descriptor* d = sub.GetDescriptor();
  const pb::Reflection* r = sub.GetReflection();
  std::vector<uint8_t> buf(WordsSize(d, slot), 0);
  for (int i = 0; i < d->field_count(); ++i) {
    const FD* fd = d->field(i);
    uint8_t* p = buf.data() + i * slot;
    // Every type is widened through int64: an int32 of -1 fills an 8-byte slot with ones, while a
    // uint32 of 4294967295 leaves the upper half zero. A 4-byte slot keeps the low 32 bits.
    int64_t wide = 0;
    switch (fd->cpp_type()) {
      case FD::CPPTYPE_INT32: wide = r->GetInt32(sub, fd); break;
      case FD::CPPTYPE_UINT32: wide = r->GetUInt32(sub, fd); break;
      case FD::CPPTYPE_INT64: wide = r->GetInt64(sub, fd); break;
      default: CHECK(false) << "unsupported sub-message field: " << fd->full_name();
    }
    if (slot == 8)
      Store<int64_t>(p, wide);
    else
      Store<uint32_t>(p, static_cast<uint32_t>(wide));
  }
  return MetadataValue(buf.data(), buf.size());
}

// A value shorter than the layout sets every field to 0.
void SetWords(const MetadataValue& v, pb::Message* sub, size_t slot) {
  const pb::Descriptor* d = sub->GetDescriptor();
  const pb::Reflection* r = sub->GetReflection();
  std::vector<uint8_t> buf(WordsSize(d, slot), 0);
  // The copy is all or nothing. With three slots of 4 bytes, a value of 11 bytes leaves the buffer
  // zero, and of a value of 16 bytes the first 12 are used.
  if (v.length() >= buf.size()) std::memcpy(buf.data(), v.data(), buf.size());
  for (int i = 0; i < d->field_count(); ++i) {
    const FD* fd = d->field(i);
    const uint8_t* p = buf.data() + i * slot;
    switch (fd->cpp_type()) {
      // In an 8-byte slot this takes the first four bytes, which hold the low half in
      // little-endian order.
      case FD::CPPTYPE_INT32: r->SetInt32(sub, fd, Load<int32_t>(p)); break;
      case FD::CPPTYPE_UINT32: r->SetUInt32(sub, fd, Load<uint32_t>(p)); break;
      case FD::CPPTYPE_INT64: r->SetInt64(sub, fd, Load<int64_t>(p)); break;
      default: CHECK(false) << "unsupported sub-message field: " << fd->full_name();
    }
  }
}

// The value carries no count: the number of elements is its length divided by 4. A field that is
// not an enum is read as float.
MetadataValue GetList(const pb::Message& msg, const FD* fd) {
  const pb::Reflection* r = msg.GetReflection();
  int n = r->FieldSize(msg, fd);
  std::vector<uint8_t> buf(static_cast<size_t>(n) * 4);
  for (int i = 0; i < n; ++i) {
    if (fd->cpp_type() == FD::CPPTYPE_ENUM)
      Store<int32_t>(buf.data() + i * 4, r->GetRepeatedEnumValue(msg, fd, i));
    else
      Store<float>(buf.data() + i * 4, r->GetRepeatedFloat(msg, fd, i));
  }
  return MetadataValue(buf.data(), buf.size());
}

// Appends floor(length / 4) elements; the field is not cleared first.
void AddList(const MetadataValue& v, pb::Message* msg, const FD* fd) {
  const pb::Reflection* r = msg->GetReflection();
  // Ten bytes give two elements, and the last two bytes are dropped.
  for (uint64_t off = 0; off + 4 <= v.length(); off += 4) {
    if (fd->cpp_type() == FD::CPPTYPE_ENUM)
      r->AddEnumValue(msg, fd, Load<int32_t>(v.data() + off));
    else
      r->AddFloat(msg, fd, Load<float>(v.data() + off));
  }
}

// The message that holds the field, or null when its parent is absent.
const pb::Message* Holder(const ExtraMetadata& m, const FieldRef& f) {
  if (!f.parent) return &m;
  // A null result lets Read tell an absent parent from one whose fields hold their defaults.
  if (!m.GetReflection()->HasField(m, f.parent)) return nullptr;
  return &m.GetReflection()->GetMessage(m, f.parent);
}

pb::Message* MutableHolder(ExtraMetadata* m, const FieldRef& f) {
  if (!f.parent) return m;
  // Creates the parent when it is absent, so setting one field makes the parent present for the
  // next reader.
  return m->GetReflection()->MutableMessage(m, f.parent);
}

// Getter side of a plain field. When the parent is absent or the layout reports nothing, the map
// is left alone, and an entry it already had survives.
void Read(const ExtraMetadata& m, const FieldRef& f, const std::string& key, MetadataMap* map) {
  const pb::Message* h = Holder(m, f);
  if (!h) return;
  const pb::Reflection* r = h->GetReflection();
  switch (f.layout) {
    case Layout::kText: {
      std::string s = r->GetString(*h, f.field);
      if (!s.empty()) (*map)[key] = MetadataValue(s);
      return;
    }
    // Zero is stored too, so the presence of the key does not tell whether the field was ever set.
    case Layout::kScalar:
      (*map)[key] = GetScalar(*h, f.field);
      return;
    case Layout::kScalarNonZero: {
      MetadataValue v = GetScalar(*h, f.field);
      if (!IsZero(v)) (*map)[key] = std::move(v);
      return;
    }
    case Layout::kWords32:
    case Layout::kWords64:
      // A sub-message records whether it was set, so an absent one gives no entry instead of a row
      // of zeros.
      if (r->HasField(*h, f.field))
        (*map)[key] = GetWords(r->GetMessage(*h, f.field), f.layout == Layout::kWords64 ? 8 : 4);
      return;
    case Layout::kList:
      if (r->FieldSize(*h, f.field) > 0) (*map)[key] = GetList(*h, f.field);
      return;
  }
}

void Write(const MetadataValue& v, ExtraMetadata* m, const FieldRef& f) {
  // Lists shorter than one element change nothing, not even the parent.
  if (f.layout == Layout::kList && v.length() < 4) return;
  // This call may already create the parent, which is why the test for short lists has to come
  // before it.
  pb::Message* h = MutableHolder(m, f);
  const pb::Reflection* r = h->GetReflection();
  switch (f.layout) {
    case Layout::kText:
      // An empty text can be written, but Read gives no entry for it afterwards.
      r->SetString(h, f.field, v.ToString());
      return;
    case Layout::kScalar:
    case Layout::kScalarNonZero:
      SetScalar(v, h, f.field);
      return;
    case Layout::kWords32:
    case Layout::kWords64:
      // Asking for the mutable sub-message makes it present, even when the value is too short and
      // all its fields become 0.
      SetWords(v, r->MutableMessage(h, f.field), f.layout == Layout::kWords64 ? 8 : 4);
      return;
    case Layout::kList:
      AddList(v, h, f.field);
      return;
  }
}

void Add(const char* key, MetadataGetter get, MetadataSetter set) {
  metadata_items.emplace(key, std::make_pair(std::move(get), std::move(set)));  // keeps an existing entry
}

// A key that maps to exactly one field.
void AddField(const char* key, const char* path, Layout layout) {
  // Resolved once and captured by value. The descriptors belong to the generated message type and
  // last for the whole program, so the stored functions can go on using them after this call.
  FieldRef f = Resolve(path, layout);
  std::string k = key;
  Add(key, [f, k](const ExtraMetadata& m, MetadataMap* map) { Read(m, f, k, map); },
      [f](const MetadataValue& v, ExtraMetadata* m) { Write(v, m, f); });
}

// Getter for keys whose value is delivered by the getter of another key. They still need an entry,
// because Serialize looks up their setter there.
void NoRead(const ExtraMetadata&, MetadataMap*) {}

// Registers every key the protobuf form knows. The path is the field name in the schema and may
// differ from the key text: adjust_filters is kept in user_options.adjustFilters. A key that is
// not added here is neither read nor written.
void SetupItems() {
  using namespace metadata;
  const Layout T = Layout::kText, S = Layout::kScalar;
  AddField(kSerialNumber, "serial_number", T);
  AddField(kCameraType, "camera_type", T);
  AddField(kFwVersion, "fw_version", T);
  AddField(kFileType, "file_type", T);
  AddField(kOffset, "offset", T);
  AddField(kOriginalOffset, "original_offset", T);
  AddField(kIp, "ip", T);
  AddField(kCreationTime, "creation_time", S);
  AddField(kExportTime, "export_time", S);
  AddField(kFileSize, "file_size", S);
  AddField(kTotalTime, "total_time", S);
  // The text layout also carries binary values such as the doubles of gps and orientation, since
  // it copies bytes without looking at them.
  AddField(kGyro, "gyro", T);
  AddField(kGps, "gps", T);
  AddField(kOrientation, "orientation", T);
  AddField(kHdrState, "hdr_state", S);
  AddField(kHdrIdentifier, "hdr_identifier", T);
  AddField(kTriggerSource, "trigger_source", S);
  AddField(kDimension, "dimension", Layout::kWords32);
  AddField(kImageTranslate, "image_translate", Layout::kWords32);
  AddField(kFrameRate, "frame_rate", S);
  AddField(kGammaMode, "gamma_mode", T);
  // The only key with 8-byte slots, so a 32-bit field in it is widened on reading and cut again on
  // writing.
  AddField(kThumbnailGyroInfo, "thumbnail_gyro_index", Layout::kWords64);
  AddField(kFirstFrameTimestamp, "first_frame_timestamp", S);
  AddField(kFilter, "user_options.filter", T);
  AddField(kBeautifyFilter, "user_options.befilter", T);
  {
    // Reported only while enabled; always 24 bytes when read.
    Add(kEuler,
        [](const ExtraMetadata& m, MetadataMap* map) {
          if (!m.has_user_options()) return;
          const auto& o = m.user_options();
          if (o.euler().empty() || !o.euler_enable()) return;
          // Cut or padded to the size of three doubles: 30 bytes lose the last 6, and 16 bytes
          // gain 8 zero bytes.
          std::string bytes = o.euler().substr(0, 24);
          bytes.resize(24, '\0');
          (*map)[kEuler] = MetadataValue(bytes);
        },
        [](const MetadataValue& v, ExtraMetadata* m) {
          auto* o = m->mutable_user_options();
          o->set_euler(v.ToString());
          // The flag has no key of its own in this table, so writing an euler entry is what
          // switches it on.
          o->set_euler_enable(true);
        });
  }
  AddField(kRemovePurple, "user_options.rm_purple", S);
  AddField(kGyroCalibrateMode, "user_options.gyro_calibrate_mode", S);
  AddField(kLogoType, "user_options.logo_type", S);
  AddField(kAdjustFilters, "user_options.adjustFilters", T);
  AddField(kLutFilter, "user_options.lut_filter", T);
  AddField(kOffsetConvertStates, "user_options.offset_convert_states", Layout::kList);
  AddField(kWindowCropInfo, "window_crop_info", Layout::kWords32);
  {
    // Delay and sweep time are visible only while the flag is set.
    FieldRef delay = Resolve("gyro_timestamp", S);
    FieldRef sweep = Resolve("rolling_shutter_time", S);
    Add(kGyroDelayTime,
        [delay, sweep](const ExtraMetadata& m, MetadataMap* map) {
          if (!m.is_has_gyro_timestamp()) return;
          // One getter delivers both times. With the flag set, both entries are written even when
          // the fields are 0.
          Read(m, delay, kGyroDelayTime, map);
          Read(m, sweep, kSweepTime, map);
        },
        [delay](const MetadataValue& v, ExtraMetadata* m) {
          // Writing a delay, even one of 0, turns the flag on and so makes both times readable.
          m->set_is_has_gyro_timestamp(true);
          Write(v, m, delay);
        });
    // Writes its field without touching the flag. Reading is left to the getter of kGyroDelayTime.
    Add(kSweepTime, NoRead, [sweep](const MetadataValue& v, ExtraMetadata* m) { Write(v, m, sweep); });
  }
  // The only key with this layout: a field of 0 gives no entry.
  AddField(kTimelapseInterval, "timelapse_interval", Layout::kScalarNonZero);
  AddField(kQuorStatusMode, "quor_status_mode", S);
  AddField(kQuorStatusId, "quor_status_id", T);
  AddField(kOriginalOffset3d, "original_offset_3d", T);
  {
    // The whole file group is read by the getter of the sub-media type.
    const std::pair<const char*, FieldRef> group[] = {
        {kFileSubMediaType, Resolve("file_group_info.type", S)},
        {kFileGroupInfoIndex, Resolve("file_group_info.index", S)},
        {kFileGroupInfoIdentify, Resolve("file_group_info.identify", T)},
        {kFileGroupInfoTotal, Resolve("file_group_info.total", S)},
    };
    // An owned copy for the getter to capture, because the getter runs long after the local array
    // is gone.
    std::vector<std::pair<std::string, FieldRef>> all(std::begin(group), std::end(group));
    for (const auto& g : group) {
      FieldRef f = g.second;
      MetadataGetter get = NoRead;
      // Compares the texts and not the addresses, as g.first is a plain char pointer.
      if (g.first == std::string(kFileSubMediaType)) {
        get = [all](const ExtraMetadata& m, MetadataMap* map) {
          // Without a file_group_info in the record, Read returns early for all four keys. With
          // one, the three scalars are written even if 0, and the identifier only if it is not
          // empty.
          for (const auto& e : all) Read(m, e.second, e.first, map);
        };
      }
      // Each key keeps its own setter, so the group can be written one key at a time and in any
      // order.
      Add(g.first, get, [f](const MetadataValue& v, ExtraMetadata* m) { Write(v, m, f); });
    }
  }
  AddField(kGpsSources, "gps_sources", Layout::kList);
  AddField(kFirstGpsTimestamp, "first_gps_timestamp", S);
  AddField(kTotalFrames, "total_frames", S);
  AddField(kIsSelfie, "is_selfie", S);
  AddField(kIsStillwakeOnline, "is_stillwake_online", S);
  AddField(kIsDewarp, "is_dewarp", S);
  AddField(kResolutionSize, "resolution_size", Layout::kWords32);
  AddField(kBatteryType, "battery_type", S);
  AddField(kCameraPosture, "cam_posture", S);
  AddField(kFovType, "fov_type", S);
  AddField(kGyroFilterType, "gyro_filter_type", S);
  AddField(kGyroDeviceType, "gyro_type", S);
  AddField(kMediaDataRotateAngel, "media_data_rotate_angel", S);
  AddField(kOffsetV2, "offset_v2", T);
  AddField(kOffsetV3, "offset_v3", T);
  AddField(kOriginalOffsetV2, "original_offset_v2", T);
  AddField(kOriginalOffsetV3, "original_offset_v3", T);
  AddField(kFocusSensor, "focusSensor", S);
  AddField(kExpectOutputType, "expectOutputType", S);
  AddField(kPhotoRot, "photo_rot", Layout::kList);
  AddField(kAudioMode, "audio_mode", S);
  AddField(kIsRawGyro, "is_raw_gyro", S);
  AddField(kRawCaptureType, "raw_capture_type", S);
  AddField(kVideoPtsType, "pts_type", S);
  AddField(kGyroConfigInfo, "gyro_cfg_info", Layout::kWords32);
  AddField(kOffsetState, "offset_states", S);
}

}  // namespace

// The first caller runs SetupItems while callers on other threads wait for it to finish, so none
// of them sees a half-filled table. Later calls only return the reference to the shared table.
const MetadataItems& GetMetadataItems() {
  std::call_once(metadata_items_once, SetupItems);
  return metadata_items;
}

}  // namespace extra_info
