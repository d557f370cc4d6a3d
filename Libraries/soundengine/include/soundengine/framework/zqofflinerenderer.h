#pragma once
// What a part that renders offline on a thread of its own (a loop render)
// tells its host: whether such a render is still under way, so that a host
// that ends a run waits for it. Any thread may ask.

class ZqOfflineRenderer
{
public:
    virtual ~ZqOfflineRenderer() = default;
    // True from the render's start until the part's idle pass released it.
    virtual bool isOfflineRenderRunning() const noexcept = 0;
};
