// The composer's web editor as the state may ask things of it.
#pragma once

namespace parvex_client::composer {

class EditorHost {
  public:
    virtual ~EditorHost() = default;
    // Whether the editor takes typing; only sent when the editor is ready and the value changes.
    virtual void set_editable(bool /*editable*/) {}
    // Smart quotes and dashes while typing.
    virtual void set_smart_punctuation(bool /*on*/) {}
    // Hides the editor's view until the composer shows it again.
    virtual void hide() {}
};

}  // namespace parvex_client::composer
