type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Integer;
  G1: TRec;
  G2: Integer;
  G3: Variant = 'v';
  G4: string;
  G5: Double;
  G6: Integer;
  G7: Integer;
  G8: Boolean;
begin
  try
    Print(G6);
    G2 := Low(Int64);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
