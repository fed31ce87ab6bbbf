-- SPDX-License-Identifier: MIT
-- Runs one list of editor steps in headless Neovim with the set-up snippet loaded, and writes
-- what each step saw as JSON. $TV2BK_RUN names a JSON file: {snippet, server_cmd, steps,
-- results}. Positions in steps and results are the protocol's (0-based, UTF-16); diagnostics
-- are kept as the server published them.
local run = vim.fn.json_decode(table.concat(vim.fn.readfile(os.getenv('TV2BK_RUN')), '\n'))
vim.g.tv2bk_server_cmd = run.server_cmd

-- The notifications the client sends, by method: each client's notify is wrapped as it starts.
local sent = {}
local start_client = vim.lsp.start_client
vim.lsp.start_client = function(config)
  local id = start_client(config)
  local c = vim.lsp.get_client_by_id(id)
  local notify = c.notify
  c.notify = function(method, params)
    sent[method] = (sent[method] or 0) + 1
    return notify(method, params)
  end
  return id
end
dofile(run.snippet)

local kWaitMs = 8000 -- the longest any one step waits for the server
local kQuietMs = 300 -- diagnostics are taken once no new ones came for this long
local kPublishWaitMs = 3000 -- how long an edit may go without any new diagnostics

local root = vim.fn.getcwd()
local published = {} -- uri -> number of publishDiagnostics received
local latest = {} -- uri -> the diagnostics last published
local last_publish = 0
local messages = {}

local default_publish = vim.lsp.handlers['textDocument/publishDiagnostics']
vim.lsp.handlers['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
  published[result.uri] = (published[result.uri] or 0) + 1
  latest[result.uri] = result.diagnostics
  last_publish = vim.loop.now()
  return default_publish(err, result, ctx, config)
end
vim.lsp.handlers['window/showMessage'] = function(_, result)
  table.insert(messages, result)
end

local function path(file)
  return root .. '/' .. file
end
local function uri(file)
  return vim.uri_from_fname(path(file))
end
local function buffer(file)
  local b = vim.fn.bufnr(path(file))
  assert(b ~= -1, file .. ' is not open')
  return b
end

local function wait(what, condition)
  if not vim.wait(kWaitMs, condition, 10) then
    error('timed out waiting for ' .. what)
  end
end

local function client()
  for _, c in pairs(vim.lsp.get_active_clients()) do
    if c.name == 'tv2bk' then
      return c
    end
  end
end

local function request(method, params)
  local c = client()
  local answer, err = c.request_sync(method, params, kWaitMs, vim.api.nvim_get_current_buf())
  if not answer then
    error(method .. ': ' .. tostring(err))
  end
  if answer.err then
    return { error = answer.err.message }
  end
  return { result = answer.result == nil and vim.NIL or answer.result }
end

local function position_params(step)
  return {
    textDocument = { uri = uri(step.file) },
    position = { line = step.line, character = step.character },
  }
end

-- Diagnostics of a file once they settle: at least one publish after the mark (or none within
-- kPublishWaitMs or publish_ms, for a change that leaves them as they were), then a quiet spell.
local marks = {}
local function mark(file)
  marks[uri(file)] = published[uri(file)] or 0
end
local function settled(file, publish_ms)
  local u = uri(file)
  vim.wait(publish_ms or kPublishWaitMs, function()
    return (published[u] or 0) > (marks[u] or 0)
  end, 10)
  vim.wait(kWaitMs, function()
    return vim.loop.now() - last_publish >= kQuietMs
  end, 10)
  mark(file)
  return latest[u] or {}
end

local function apply_edit(edit)
  vim.lsp.util.apply_workspace_edit(edit, client().offset_encoding)
end

local function from_hex(hex)
  return (hex:gsub('%x%x', function(byte)
    return string.char(tonumber(byte, 16))
  end))
end

local steps = {}

function steps.ex(step)
  vim.cmd(step.cmd)
end

function steps.open(step)
  mark(step.file)
  vim.cmd('edit ' .. (step.opts or '') .. ' ' .. vim.fn.fnameescape(path(step.file)))
  local b = buffer(step.file)
  wait('the server to attach', function()
    local c = client()
    return c and c.initialized and vim.lsp.buf_is_attached(b, c.id)
  end)
  return { fileencoding = vim.bo[b].fileencoding, fileformat = vim.bo[b].fileformat }
end

function steps.diagnostics(step)
  return settled(step.file, step.publish_ms)
end

function steps.edit(step)
  mark(step.file)
  local range = {
    start = { line = step.line, character = step.character },
    ['end'] = { line = step.end_line or step.line, character = step.end_character or step.character },
  }
  vim.lsp.util.apply_text_edits({ { range = range, newText = step.text } }, buffer(step.file), 'utf-16')
end

function steps.save(step)
  vim.api.nvim_buf_call(buffer(step.file), function()
    vim.cmd('silent write')
  end)
end

function steps.save_all()
  vim.cmd('silent wall')
end

function steps.request(step)
  vim.api.nvim_set_current_buf(buffer(step.file))
  local params = position_params(step)
  for key, value in pairs(step.params or {}) do
    params[key] = value
  end
  return request(step.method, params)
end

function steps.complete(step)
  local b = buffer(step.file)
  vim.api.nvim_set_current_buf(b)
  local answer = request('textDocument/completion', position_params(step))
  local items = answer.result and (answer.result.items or answer.result) or {}
  local labels = {}
  for _, item in ipairs(items) do
    table.insert(labels, item.label)
    if item.label == step.pick then
      local edit = item.textEdit
      if edit and edit.insert then
        edit = { range = edit.insert, newText = edit.newText }
      end
      local at = position_params(step).position
      edit = edit or { range = { start = at, ['end'] = at }, newText = item.insertText or item.label }
      local edits = vim.list_extend({ edit }, item.additionalTextEdits or {})
      vim.lsp.util.apply_text_edits(edits, b, client().offset_encoding)
    end
  end
  return labels
end

function steps.rename(step)
  vim.api.nvim_set_current_buf(buffer(step.file))
  local params = position_params(step)
  params.newName = step.new_name
  local answer = request('textDocument/rename', params)
  if answer.result and answer.result ~= vim.NIL then
    apply_edit(answer.result)
  end
  return answer
end

function steps.code_action(step)
  local b = buffer(step.file)
  vim.api.nvim_set_current_buf(b)
  local here = {}
  for _, d in ipairs(latest[uri(step.file)] or {}) do
    if d.range.start.line == step.line then
      table.insert(here, d)
    end
  end
  local at = { line = step.line, character = step.character }
  local answer = request('textDocument/codeAction', {
    textDocument = { uri = uri(step.file) },
    range = { start = at, ['end'] = at },
    context = { diagnostics = here },
  })
  local titles = {}
  for _, action in ipairs(answer.result ~= vim.NIL and answer.result or {}) do
    table.insert(titles, action.title)
    if step.pick and action.title:find(step.pick, 1, true) then
      if action.edit then
        apply_edit(action.edit)
      end
      local command = type(action.command) == 'table' and action.command or (action.command and action)
      if command then
        request('workspace/executeCommand', { command = command.command, arguments = command.arguments })
      end
    end
  end
  return titles
end

function steps.write_disk(step)
  local f = assert(io.open(path(step.file), 'wb'))
  f:write(from_hex(step.hex))
  f:close()
end

function steps.delete_disk(step)
  assert(os.remove(path(step.file)))
end

function steps.wait(step)
  vim.wait(step.ms, function()
    return false
  end, 10)
end

function steps.preview(step)
  vim.api.nvim_set_current_buf(buffer(step.file))
  local source = vim.api.nvim_get_current_buf()
  vim.cmd('Tv2bkPreview')
  wait('the preview', function()
    return vim.api.nvim_get_current_buf() ~= source
  end)
  return table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, true), '\n')
end

function steps.messages(step)
  vim.wait(step.at_least and kWaitMs or 0, function()
    return #messages >= (step.at_least or 0)
  end, 10)
  return messages
end

function steps.sent()
  return next(sent) and sent or vim.empty_dict()
end

local results = {}
for i, step in ipairs(run.steps) do
  local ok, value = pcall(steps[step['do']], step)
  results[i] = ok and { value = value == nil and vim.NIL or value } or { error = tostring(value) }
end
vim.fn.writefile({ vim.fn.json_encode(results) }, run.results)
vim.cmd('qall!')
