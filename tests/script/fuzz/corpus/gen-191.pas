type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Integer;
  G1: Boolean;
  G2: Boolean;
  G3: Int64;
  G4: string;
  G5: string;
  G6: TDyn;
begin
  try
    Print(G5);
    Print(False);
    raise ERangeError.Create(G4);
    try
      Print(G0);
    finally
      G4 := G4 + (#0 + '5') + '''' + G4;
    end;
    if (31 in [17, 6]) then
      raise Exception.Create(G4);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
