type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TSet;
  G1: TSet;
  G2: Double;
  G3: Char;
  G4: Boolean;
  G5: Int64;
  G6: Int64;
  G7: Double;
  G8: Integer;
  G9: string;
function R0(var P10: Variant; var P11: Double; P12: Double; P13: Integer = (-2)): Double;
var
  L15: TSet;
  L16: Double;
  I24: Integer;
  procedure N1(var P17: Char; var P18: Char; P19: Double; const P20: Int64);
  var
    L21: Variant;
    L22: Char;
  begin
    L21 := 'w';
    Print((P10 + (P10 + G9)));
    G6 := Round((-(-G2)));
    try
      Exit;
      Print(((-3) and (P13 or 1000)));
      G8 := (-1099511627776);
    except
      on E23: EConvertError do
        Print(((E23.ClassName + ': ') + E23.Message));
    end;
  end;
begin
  for I24 := (-1) to Length(G9) do
    raise EConvertError.Create(G9);
end;
begin
  try
    Print(G9[1]);
    Print((-(2 div 0)));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
