#pragma once

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace vslam {
namespace optimize {
namespace internal {

// Which vertex belongs to which map object, by the object's id; the vertices are the
// graph's, not the table's.
template <typename Object, typename Vertex>
class vertex_table {
public:
    explicit vertex_table(unsigned int num_reserve) { table_.reserve(num_reserve); }

    void record(unsigned int id, Vertex* vtx) { table_[id] = vtx; }
    bool contains(const std::shared_ptr<Object>& obj) const { return table_.count(obj->id_) != 0; }
    Vertex* get_vertex(const std::shared_ptr<Object>& obj) const { return get_vertex(obj->id_); }
    Vertex* get_vertex(unsigned int id) const {
        const auto it = table_.find(id);
        if (it == table_.end()) {
            throw std::out_of_range("unordered_map::at: key not found");
        }
        return it->second;
    }

private:
    std::unordered_map<unsigned int, Vertex*> table_;
};

} // namespace internal
} // namespace optimize
} // namespace vslam
