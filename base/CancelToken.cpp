// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/CancelToken.h"

namespace
{
thread_local const CCancelToken *t_current = nullptr;
} // namespace

const CCancelToken *CCancelToken::current()
{
    return t_current;
}

CCancelToken::Scope::Scope(const CCancelToken *token) : m_previous(t_current)
{
    t_current = token;
}

CCancelToken::Scope::~Scope()
{
    t_current = m_previous;
}
